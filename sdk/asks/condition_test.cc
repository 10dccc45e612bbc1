/*
 * Checks the JSON a condition is encoded to, the errors that stop it, and the subject built for a
 * publisher. Most encoding cases change one passing condition and compare the whole error text, an
 * empty string meaning success. The rules of check() are reached through EncodeCondition rather
 * than called directly, so a case also proves that a broken condition is not encoded. Two tests
 * compare complete JSON texts, which fixes field order, escaping and the leaving out of empty
 * fields.
 */
#include "sdk/asks/condition.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vorl::sdk::asks {
namespace {

// A raised condition that passes; each case below breaks one thing.
Condition raised() {
  Condition c;
  c.Key = "held.shop";
  c.Severity = "warning";
  // The last value is Machine, left empty: check() does not ask for it.
  c.Subject = {"module", "shop", ""};
  c.State = "raised";
  c.Headline = "shop is held at its version";
  c.Needs = "release the hold";
  // Only the opening "Needs you: release the hold" is required; the words after it are free.
  c.Explanation = "Needs you: release the hold when the fix is in.";
  return c;
}

std::string textOf(const Result<std::string>& r) { return r ? "" : r.error().Text(); }

TEST(Condition, CheckStopsAtTheFirstBrokenRule) {
  struct Case {
    std::string name;
    std::function<void(Condition&)> change;
    std::string err;  // empty: encodes
  };
  // The order of the rules is part of what is tested: where a case breaks several, the message of
  // the earliest one is expected.
  const std::vector<Case> cases = {
      {"whole", [](Condition&) {}, ""},
      {"no key, and nothing else either", [](Condition& c) { c = Condition{}; }, "asks: a condition has no key"},
      {"no scope", [](Condition& c) { c.Subject.Scope.clear(); }, "asks: a condition's subject needs its scope and id"},
      {"no id", [](Condition& c) { c.Subject.ID.clear(); }, "asks: a condition's subject needs its scope and id"},
      {"cleared needs nothing more",
       [](Condition& c) {
         // A cleared state returns before severity, headline and explanation are looked at, so
         // even the unknown severity "loud" passes.
         c.State = "cleared";
         c.Severity = "loud";
         c.Headline.clear();
         c.Explanation = "anything";
       },
       ""},
      {"capital state", [](Condition& c) { c.State = "Raised"; },
       "asks: the condition's state \"Raised\" is not raised or cleared"},
      {"empty state", [](Condition& c) { c.State.clear(); },
       "asks: the condition's state \"\" is not raised or cleared"},
      {"no severity", [](Condition& c) { c.Severity.clear(); },
       "asks: the condition's severity \"\" is not urgent or warning"},
      {"urgent", [](Condition& c) { c.Severity = "urgent"; }, ""},
      {"severity before headline",
       [](Condition& c) {
         // Two rules are broken here, and severity is tested before headline. The capital U also
         // shows that the comparison minds case.
         c.Severity = "Urgent";
         c.Headline.clear();
       },
       "asks: the condition's severity \"Urgent\" is not urgent or warning"},
      {"no headline", [](Condition& c) { c.Headline.clear(); }, "asks: a raised condition has no headline"},
      {"headline of 60", [](Condition& c) { c.Headline = std::string(60, 'h'); }, ""},
      {"headline of 61", [](Condition& c) { c.Headline = std::string(61, 'h'); },
       "asks: the condition's headline is 61 characters, more than 60"},
      {"60 two-byte characters count as 60",
       [](Condition& c) {
         // Each round adds one character of two bytes: 120 bytes in all, but 60 characters, which
         // is exactly the limit. A count of bytes would refuse it.
         c.Headline.clear();
         for (int i = 0; i < 60; ++i) c.Headline += "\xc3\xa9";
       },
       ""},
      {"explanation missing its opening", [](Condition& c) { c.Explanation = "Release the hold."; },
       "asks: the condition's explanation must open with \"Needs you: release the hold\""},
      {"the phrase later on is not an opening",
       [](Condition& c) { c.Explanation = "Note. Needs you: release the hold"; },
       "asks: the condition's explanation must open with \"Needs you: release the hold\""},
      {"nothing needed",
       [](Condition& c) {
         // With Needs empty the required opening becomes the fixed sentence, and text may again
         // follow it.
         c.Needs.clear();
         c.Explanation = "Nothing for you to do. It lifts by itself.";
       },
       ""},
      {"nothing needed, yet it asks",
       [](Condition& c) {
         c.Needs.clear();
         c.Explanation = "Needs you: nothing";
       },
       "asks: the condition's explanation must open with \"Nothing for you to do.\""},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so no change carries over into the next.
    Condition cond = raised();
    c.change(cond);
    EXPECT_EQ(textOf(EncodeCondition(cond)), c.err) << c.name;
  }
}

TEST(Condition, EncodesEveryFieldInOrder) {
  Condition c = raised();
  // Must come out as "v":1, since the encoder stamps its own copy.
  c.V = 7;
  c.Subject.Machine = "oak";
  c.Summary = "held";
  c.Resolved = "r";
  c.Explanation = "Needs you: release the hold <now> & then";
  // The arguments are given as node, then module, but a std::map is ordered by key, so module is
  // written first. The second action leaves machine, arguments and level empty and is written with
  // label and verb alone.
  c.Actions = {{"Release", "assigner_release", "oak", {{"node", "oak"}, {"module", "shop"}}, "approve"},
               {"Look", "look", "", {}, ""}};
  const Condition before = c;
  auto bytes = EncodeCondition(c);
  ASSERT_TRUE(bytes) << bytes.error().Text();
  EXPECT_EQ(*bytes,
            R"({"v":1,"key":"held.shop","severity":"warning","subject":{"scope":"module","id":"shop","machine":"oak"},)"
            R"("state":"raised","summary":"held","headline":"shop is held at its version","needs":"release the hold",)"
            R"("explanation":"Needs you: release the hold \u003cnow\u003e \u0026 then","resolved":"r",)"
            R"("actions":[{"label":"Release","verb":"assigner_release","machine":"oak",)"
            R"("arguments":{"module":"shop","node":"oak"},"level":"approve"},{"label":"Look","verb":"look"}]})");
  // V must still be 7 here: the stamp may not reach the caller's condition.
  EXPECT_EQ(c, before);
}

TEST(Condition, ClearedConditionWritesOnlyWhatItHas) {
  Condition c;
  c.Key = "held.shop";
  c.Subject = {"module", "shop", ""};
  c.State = "cleared";
  auto bytes = EncodeCondition(c);
  ASSERT_TRUE(bytes) << bytes.error().Text();
  EXPECT_EQ(*bytes, R"({"v":1,"key":"held.shop","subject":{"scope":"module","id":"shop"},"state":"cleared"})");
}

TEST(ConditionSubject, TakesOneTokenOnly) {
  // Begins with the quote that closes the publisher, so each case writes only the text up to
  // there, with control characters escaped as the message prints them.
  const std::string refused = "\" is not one token: it holds a dot, a wildcard or whitespace";
  struct Case {
    std::string publisher, subject, err;
  };
  // The case with a zero byte gives its length, 3, because a string made from the bare literal
  // would end at "a". The no-break space is split from the "b" after it because b is a hex digit
  // and would be read as part of the escape.
  const std::vector<Case> cases = {
      {"vorl-delivery-assigner", "vorl.seat.operator-channel.accept.condition.vorl-delivery-assigner", ""},
      {"", "", "asks: the condition's publisher is empty"},
      {"a.b", "", "asks: the condition's publisher \"a.b" + refused},
      {"a*", "", "asks: the condition's publisher \"a*" + refused},
      {"a>", "", "asks: the condition's publisher \"a>" + refused},
      {"a b", "", "asks: the condition's publisher \"a b" + refused},
      {"a\tb", "", "asks: the condition's publisher \"a\\tb" + refused},
      {"a\rb", "", "asks: the condition's publisher \"a\\rb" + refused},
      {std::string("a\0b", 3), "", "asks: the condition's publisher \"a\\x00b" + refused},
      // Only code points up to 32 are refused: a no-break space and a byte
      // that is not UTF-8 pass.
      {"a\xc2\xa0"
       "b",
       "vorl.seat.operator-channel.accept.condition.a\xc2\xa0"
       "b",
       ""},
      {"a\xff", "vorl.seat.operator-channel.accept.condition.a\xff", ""},
  };
  for (const auto& c : cases) {
    auto s = ConditionSubject(c.publisher);
    EXPECT_EQ(textOf(s), c.err) << c.publisher;
    if (s) {
      EXPECT_EQ(*s, c.subject);
    }
  }
}

}  // namespace
}  // namespace vorl::sdk::asks
