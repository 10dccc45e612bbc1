/*
 * Fixes the digests, the check and the binding of asks by exact values. The digest tests compare
 * with constants, so a change to the field order, the tags or the length form fails here even if
 * the code still agrees with itself. Most of the table tests start from a fresh base ask,
 * digestBase or validAsk, apply one small change and compare the whole result, which shows both
 * what the change causes and that it causes nothing else. Error texts are compared in full,
 * including the order in which problems are listed.
 */
#include "sdk/asks/ask.h"

#include <functional>
#include <gtest/gtest.h>

namespace vorl::sdk::asks {
namespace {

using platform::clock::Hour;
using platform::clock::Minute;
using platform::clock::Nanosecond;
using platform::clock::Time;

// The vectors below were worked out with printf and sha256sum over the
// canonical text shown beside each.
TEST(ActDigest, Vectors) {
  struct Case {
    Act act;
    std::string digest;
  };
  const Case cases[] = {
      // dalme.act.v1\n 1:a\n 1:b\n
      {{{"a", "b"}}, "sha256:a2316983441f22630c087413138a6a7bae508b35469bc12a18a7e707b4368e8c"},
      // 6:module\n 8:shop.api\n 4:node\n 3:oak\n: names in bytewise order
      {{{"node", "oak"}, {"module", "shop.api"}},
       "sha256:cc524790a1facb93e2abd25a15d548c3684adeb403a733c42fe8df14285b704b"},
      // 1:B\n 1:x\n 1:a\n 1:y\n: upper case sorts before lower case
      {{{"a", "y"}, {"B", "x"}}, "sha256:c11c228dd348d9607fe9ea2db9fe5d6c1b519d25dbc399353a24a24ce42fbe0f"},
      // 1:a\n 2:é\n 1:b\n 0:\n: lengths count bytes, an empty value is 0:
      {{{"a", "\xc3\xa9"}, {"b", ""}}, "sha256:013600008d8591b6b941428373f4251cdbbc06bc5add785ea28fc62c93ca2455"},
  };
  for (const auto& c : cases) {
    auto d = ActDigest(c.act);
    // The assertion leaves the test when digesting failed, so the digest below is read only when
    // there is one.
    ASSERT_TRUE(d.has_value()) << d.error().Text();
    EXPECT_EQ(*d, c.digest);
  }
}

TEST(ActDigest, RefusesAnActThatNamesNothing) {
  auto empty = ActDigest({});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Text(), "the act cannot be digested: it names nothing");
  // The empty name sorts before "b", so it is the first entry of the map, the one place ActDigest
  // looks for it.
  auto unnamed = ActDigest({{"", "x"}, {"b", "y"}});
  ASSERT_FALSE(unnamed.has_value());
  EXPECT_EQ(unnamed.error().Text(), "the act cannot be digested: a field has no name");
}

// An authorising option whose Binds has the right prefix but is no full digest. That is enough for
// Check and for the digest vectors, which take Binds as plain text.
Option yes() { return {"yes", "Yes", "holds", std::string(Approve), "sha256:ab"}; }

// The ask every digest vector starts from; its canonical text is
//   dalme.ask.v1 / 2:a1 / 5:Hold? / 1:x / 8:operator / 22:2025-01-02T02:04:05.5Z /
//   0: / 0: / 5:false / 1:1 / 3:yes / 3:Yes / 5:holds / 7:approve / 9:sha256:ab
Ask digestBase() {
  Ask a;
  a.ID = "a1";
  a.Headline = "Hold?";
  a.Explanation = "x";
  a.Who = "operator";
  // The offset is 3600 seconds, so 03:04:05.5 local time is 02:04:05.5 in UTC, the 22 bytes shown
  // in the canonical text above.
  a.Expires = Time::Date(2025, 1, 2, 3, 4, 5, 500'000'000, 3600);  // written in UTC
  a.Options = {yes()};
  return a;
}

TEST(AskDigest, Vectors) {
  struct Case {
    const char* name;
    std::function<void(Ask&)> change;
    std::string digest;
  };
  // The optional texts are left out of the base digest altogether, while an empty About is written
  // as 0:. Setting Whole therefore adds fields, but setting About only replaces one. The row with
  // a second option changes the count from 1:1 to 1:2 besides adding five fields.
  const Case cases[] = {
      {"base", [](Ask&) {}, "sha256:bc70b7bc5dcf2b4e06fb4d6afa883f026e4046782b5593294b110d03d3ccbb8d"},
      {"urgent writes 4:true", [](Ask& a) { a.Urgent = true; },
       "sha256:c148cbe228a3b9fd220385d75450e902ebb1044d6909959758b34f7f19fed381"},
      {"about writes 6:hold.x", [](Ask& a) { a.About = "hold.x"; },
       "sha256:f4eb848f18211c95f0bced77f742d876932b2a45f1ddd4032a640fdf1bca82e5"},
      {"whole adds 1:w and 0:", [](Ask& a) { a.Whole = "w"; },
       "sha256:47cca83d172445e40b825c449966553aa94f0aae495270dcc8fbb959e4d18410"},
      {"whole-details adds 0:, 0: and 1:z", [](Ask& a) { a.WholeDetails = "z"; },
       "sha256:7ce89a8d162177250ae0b38be433b42a5bed288b8408ff33bea3f79dd34e21c6"},
      {"zero expiry", [](Ask& a) { a.Expires = Time::Zero(); },
       "sha256:08cf5e936174446c14e82be6f85d6434d36bc5ffe669e9b8a305517f5bbcb07a"},
      {"second option with empty binds 0:",
       [](Ask& a) { a.Options.push_back({"no", "No", "nothing", std::string(Acknowledge), ""}); },
       "sha256:3ee8b98dd51fa65ee86fabc589cbc5e338b5376fee80288fe608571cee9f970a"},
      {"zero ask", [](Ask& a) { a = Ask{}; },
       "sha256:dd61e6266d80ddd4f01edb96cf66e3a8a4a6a04091b929029307bde653b6e948"},
  };
  for (const auto& c : cases) {
    // Built anew for each row, so that one row's change cannot leak into the next.
    Ask a = digestBase();
    c.change(a);
    EXPECT_EQ(a.Digest(), c.digest) << c.name;
  }
}

TEST(AskDigest, SameInstantInAnotherZoneSameDigest) {
  Ask a = digestBase();
  Ask b = digestBase();
  // The same instant, shown five hours behind UTC instead of one hour ahead. Digest converts to
  // UTC before it writes the time, so the two buffers are equal.
  b.Expires = a.Expires.In(-5 * 3600);
  EXPECT_EQ(a.Digest(), b.Digest());
}

TEST(Ask, HighestAndRank) {
  // Builds an ask with nothing but options of the given levels, as Highest reads no other field.
  auto levels = [](std::vector<std::string> ls) {
    Ask a;
    for (size_t i = 0; i < ls.size(); ++i) a.Options.push_back({"o" + std::to_string(i), "L", "d", ls[i], ""});
    return a.Highest();
  };
  EXPECT_EQ(levels({}), "acknowledge");
  EXPECT_EQ(levels({"acknowledge", "acknowledge"}), "acknowledge");
  EXPECT_EQ(levels({"approve", "destroy", "approve"}), "destroy");
  // Unknown levels rank 3 and outrank destroy; of equal ranks the first stays.
  EXPECT_EQ(levels({"destroy", "Approve", "whatever"}), "Approve");
  EXPECT_EQ(Rank("acknowledge"), 0);
  EXPECT_EQ(Rank("approve"), 1);
  EXPECT_EQ(Rank("destroy"), 2);
  EXPECT_EQ(Rank(""), 3);
}

TEST(Ask, OptionFindsTheFirstByExactID) {
  Ask a;
  // Check would refuse the repeated id, but the lookup does not depend on Check having run and has
  // to settle on one of the two.
  a.Options = {{"yes", "first", "d", "approve", ""}, {"yes", "second", "d", "approve", ""}};
  auto [o, found] = a.Option("yes");
  EXPECT_TRUE(found);
  EXPECT_EQ(o.Label, "first");
  // Ids are compared byte for byte, so "Yes" does not find "yes". The option handed back is then a
  // default one, and only the flag tells that nothing was found.
  auto [none, missing] = a.Option("Yes");
  EXPECT_FALSE(missing);
  EXPECT_EQ(none, Option{});
}

// A fixed time handed to Check, so that the limits can be tested to the nanosecond and no result
// depends on the real clock.
const Time now = Time::Date(2025, 3, 1, 12, 0, 0);

// Passes Check with an approving option as its highest level. The hour until expiry is within the
// 24 hours an approval may last, but beyond the 10 minutes allowed once an option destroys.
Ask validAsk() {
  Ask a;
  a.ID = "hold-shop_1";
  a.Headline = "Hold shop.api at this version?";
  a.Explanation = "It failed on oak.";
  a.Who = "operator";
  a.Expires = now.Add(Hour);
  a.OnExpiry = "nothing is held";
  a.About = "hold.shop.x";
  a.Options = {yes(), {"no", "No", "does nothing", std::string(Acknowledge), ""}};
  return a;
}

// A passing ask gives the empty text, so passes and refusals can be compared in the same way.
std::string checkText(const Ask& a) {
  auto st = a.Check(now);
  return st ? "" : st.error().Text();
}

TEST(AskCheck, OneProblemEach) {
  const std::string refused = "the ask is refused: ";
  struct Case {
    const char* name;
    std::function<void(Ask&)> change;
    std::string problem;  // empty: the ask passes
  };
  const std::string sixty(60, 'h');
  std::string fiftyWide;
  // Twice as many bytes as characters: counted in bytes, this headline would break the limit of
  // 60, counted in characters it keeps it.
  for (int i = 0; i < 50; ++i) fiftyWide += "\xc3\xa9";  // 100 bytes, 50 characters
  // Limits are tested in pairs, the last value that passes and the first that fails. Two rows
  // expect two problems: the level "maybe" is unknown and also has no binding, and the level "odd"
  // is unknown and also leaves the expiry text required.
  const Case cases[] = {
      {"valid", [](Ask&) {}, ""},
      {"id with a dot", [](Ask& a) { a.ID = "a.b"; }, "its id \"a.b\" is not letters, digits, - and _, at most 64"},
      {"id starting with -", [](Ask& a) { a.ID = "-a"; }, "its id \"-a\" is not letters, digits, - and _, at most 64"},
      {"id of 64", [](Ask& a) { a.ID = std::string(64, 'a'); }, ""},
      {"id of 65", [](Ask& a) { a.ID = std::string(65, 'a'); },
       "its id \"" + std::string(65, 'a') + "\" is not letters, digits, - and _, at most 64"},
      {"id with a trailing line feed", [](Ask& a) { a.ID = "a\n"; },
       "its id \"a\\n\" is not letters, digits, - and _, at most 64"},
      {"headline of 60", [&](Ask& a) { a.Headline = sixty; }, ""},
      {"headline of 61", [&](Ask& a) { a.Headline = sixty + "h"; },
       "its headline is empty or longer than 60 characters"},
      {"headline of 50 two-byte characters", [&](Ask& a) { a.Headline = fiftyWide; }, ""},
      // Counted untrimmed: the blanks around 60 characters make it too long.
      {"headline padded to 62", [&](Ask& a) { a.Headline = " " + sixty + " "; },
       "its headline is empty or longer than 60 characters"},
      {"blank headline", [](Ask& a) { a.Headline = " \t"; }, "its headline is empty or longer than 60 characters"},
      {"blank explanation", [](Ask& a) { a.Explanation = "\n"; }, "it explains nothing"},
      {"who", [](Ask& a) { a.Who = "Operator"; },
       "it is answered by \"Operator\", and only the operator answers today"},
      {"no options", [](Ask& a) { a.Options.clear(); },
       // With no options the highest level is acknowledge: nothing else is asked of it.
       "it offers 0 options, and an ask offers one to 4"},
      {"option id", [](Ask& a) { a.Options[1].ID = "n o"; }, "an option's id \"n o\" is not letters, digits, - and _"},
      {"label of 25", [](Ask& a) { a.Options[0].Label = std::string(25, 'l'); },
       "the option yes's label is empty or longer than 24 characters"},
      {"label of 24", [](Ask& a) { a.Options[0].Label = std::string(24, 'l'); }, ""},
      {"blank does", [](Ask& a) { a.Options[1].Does = " "; }, "the option no does not say what it does"},
      {"unknown level", [](Ask& a) { a.Options[1].Level = "maybe"; },
       "the option no has the level \"maybe\", which is none of acknowledge, approve, destroy; "
       "the option no authorises and does not bind what it performs (its binds is not an ActDigest)"},
      {"approve without binds", [](Ask& a) { a.Options[0].Binds = "ab"; },
       "the option yes authorises and does not bind what it performs (its binds is not an ActDigest)"},
      {"acknowledge with odd binds", [](Ask& a) { a.Options[1].Binds = "x"; }, ""},
      {"expires now", [](Ask& a) { a.Expires = now; }, "it expires before it is asked"},
      {"expires at the zero time", [](Ask& a) { a.Expires = Time::Zero(); }, "it expires before it is asked"},
      {"approve lasts exactly 24h", [](Ask& a) { a.Expires = now.Add(24 * Hour); }, ""},
      {"approve lasts 24h and 1ns", [](Ask& a) { a.Expires = now.Add(24 * Hour + Nanosecond); },
       "an ask that approves lasts at most 24h0m0s"},
      {"destroy lasts 10m",
       [](Ask& a) {
         a.Options[0].Level = "destroy";
         // The expiry has to be shortened along with the level, since the base ask's hour would
         // already be too long for an ask that destroys.
         a.Expires = now.Add(10 * Minute);
       },
       ""},
      {"destroy lasts 10m and 1ns",
       [](Ask& a) {
         a.Options[0].Level = "destroy";
         a.Expires = now.Add(10 * Minute + Nanosecond);
       },
       "an ask that destroys lasts at most 10m0s"},
      {"acknowledge has no bound",
       [](Ask& a) {
         // Dropping the second option and lowering the first leaves acknowledge as the highest
         // level. The digest still in Binds does no harm, as an acknowledgement may carry one.
         a.Options.pop_back();
         a.Options[0].Level = "acknowledge";
         a.Expires = now.Add(1000 * Hour);
         a.OnExpiry = "";
       },
       ""},
      {"authorises with no word on expiry", [](Ask& a) { a.OnExpiry = " "; },
       "it does not say what happens when nobody answers, and an ask that authorises never defaults"},
      {"unknown highest with no word on expiry",
       [](Ask& a) {
         // The binding has the right prefix, so the missing-binding problem stays away and only
         // the level and the expiry text are reported.
         a.Options = {{"x", "X", "d", "odd", "sha256:1"}};
         a.OnExpiry = "";
       },
       "the option x has the level \"odd\", which is none of acknowledge, approve, destroy; "
       "it does not say what happens when nobody answers, and an ask that authorises never defaults"},
      {"about with a space", [](Ask& a) { a.About = "hold x"; }, "what it is about is a key, without spaces"},
      {"about with a line feed", [](Ask& a) { a.About = "hold\nx"; }, "what it is about is a key, without spaces"},
      {"about with a tab", [](Ask& a) { a.About = "hold\tx"; }, ""},
  };
  for (const auto& c : cases) {
    Ask a = validAsk();
    c.change(a);
    // The shared opening is added only where a problem is expected, since a passing ask yields no
    // text at all.
    EXPECT_EQ(checkText(a), c.problem.empty() ? "" : refused + c.problem) << c.name;
  }
}

TEST(AskCheck, GathersEveryProblemInOrder) {
  Ask a = validAsk();
  // The first "yes" is accepted and the three after it are repeats. The option with empty fields
  // stands between them to show that problems come in option order, and that the count of 5 is
  // reported before any single option.
  a.Options = {yes(), yes(), yes(), {"", "", "", "approve", ""}, yes()};
  EXPECT_EQ(checkText(a),
            "the ask is refused: it offers 5 options, and an ask offers one to 4; "
            "the option yes is offered twice; "
            "the option yes is offered twice; "
            "an option's id \"\" is not letters, digits, - and _; "
            "the option 's label is empty or longer than 24 characters; "
            "the option  does not say what it does; "
            "the option  authorises and does not bind what it performs (its binds is not an ActDigest); "
            "the option yes is offered twice");

  // With no options there is nothing to report per option, and the highest level is acknowledge,
  // so the empty expiry text is not a problem either. The default expiry lies before now.
  Ask zero;
  EXPECT_EQ(checkText(zero),
            "the ask is refused: its id \"\" is not letters, digits, - and _, at most 64; "
            "its headline is empty or longer than 60 characters; it explains nothing; "
            "it is answered by \"\", and only the operator answers today; "
            "it offers 0 options, and an ask offers one to 4; it expires before it is asked");
}

TEST(OptionPerforms, BindsTheActItNames) {
  const Act act{{"module", "shop.api"}, {"node", "oak"}};
  // Computed with ActDigest itself, as this test is about the comparison; the digest values are
  // pinned by the vectors above.
  const std::string digest = *ActDigest(act);
  struct Case {
    const char* name;
    Option option;
    Act act;
    std::string error;  // empty: performs
  };
  // The first row passes with an empty act, which ActDigest would refuse, because an unbound
  // acknowledgement returns before any digest is made. The same empty act under an approval fails
  // with ActDigest's own error, ahead of any comparison. Where Binds is empty, the message shows
  // the gap as "bound ,".
  const Case cases[] = {
      {"acknowledge without binds performs anything", {"ok", "OK", "d", "acknowledge", ""}, {}, ""},
      {"approve bound to the act", {"yes", "Yes", "d", "approve", digest}, act, ""},
      {"acknowledge bound to the act", {"ok", "OK", "d", "acknowledge", digest}, act, ""},
      {"acknowledge bound to another act",
       {"ok", "OK", "d", "acknowledge", digest},
       {{"node", "elm"}},
       "the option ok bound " + digest + ", and the act about to be performed is " + *ActDigest({{"node", "elm"}}) +
           ": nothing is done"},
      {"approve without binds",
       {"yes", "Yes", "d", "approve", ""},
       act,
       "the option yes bound , and the act about to be performed is " + digest + ": nothing is done"},
      {"approve without binds and an empty act",
       {"yes", "Yes", "d", "approve", ""},
       {},
       "the act cannot be digested: it names nothing"},
      {"binds that only looks like a digest",
       {"yes", "Yes", "d", "approve", "sha256:x"},
       act,
       "the option yes bound sha256:x, and the act about to be performed is " + digest + ": nothing is done"},
  };
  for (const auto& c : cases) {
    auto st = c.option.Performs(c.act);
    EXPECT_EQ(st ? "" : st.error().Text(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace vorl::sdk::asks
