/*
 * Pins down the rules and the stored form of wants, nodes' own wants and held versions. The
 * CheckWant table lists combinations of fields with the exact refusal each gets, which also fixes
 * the order of the checks. The codec tests compare exact JSON, then show where reading is lenient,
 * as for Want, and where it is strict, as for NodeWant. Changing a message, a field's place or the
 * order of checks fails here.
 */
#include "sdk/delivery/want.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sdk/delivery/envelope.h"

namespace vorl::sdk::delivery {
namespace {

const std::string fpA = "src2:" + std::string(64, 'a');
// A second valid fingerprint, needed because a want may not be held back from the fingerprint it
// already names.
const std::string fpB = "src2:" + std::string(64, 'b');
const std::string digest = "sha256:" + std::string(64, 'c');

// The least a want that is not removed can hold: a fingerprint and a composition digest.
Want valid() {
  Want w;
  w.FP = fpA;
  w.Composed = digest;
  return w;
}

TEST(CheckWant, GivesTheFirstFailureInOrder) {
  struct Case {
    std::string name;
    Want want;
    std::string err;
  };
  auto with = [](auto change) {
    Want w = valid();
    change(w);
    return w;
  };
  const std::vector<Case> cases = {
      {"plain", valid(), ""},
      {"removed with words",
       [] {
         // Built from an empty Want, since valid() sets a fingerprint and a composition, which a
         // removed want may not name.
         Want w;
         w.Removed = true;
         w.Words = "gone";
         return w;
       }(),
       ""},
      {"removed with a rule", with([](Want& w) {
         // The rule and the newest fingerprint would be fine on an ordinary want; Removed is
         // looked at first and makes them a refusal.
         w.Removed = true;
         w.Rule = 3;
         w.Newest = fpB;
       }),
       "delivery: a removed want names no fingerprint, composition, rule, backup answer or put"},
      {"removed with a fingerprint", with([](Want& w) { w.Removed = true; }),
       "delivery: a removed want names no fingerprint, composition, rule, backup answer or put"},
      {"removed with a hold",
       [] {
         // The hold also lacks a put, but the removed branch answers before that check is reached.
         Want w;
         w.Removed = true;
         w.Hold = true;
         return w;
       }(),
       "delivery: a removed want names no fingerprint, composition, rule, backup answer or put"},
      {"put and hold", with([](Want& w) {
         // Hold is allowed here because Put is set with it.
         w.Put = true;
         w.Hold = true;
       }),
       ""},
      // The hold is refused before the missing fingerprint is looked at.
      {"hold alone",
       [] {
         Want w;
         w.Hold = true;
         return w;
       }(),
       "delivery: only a put holds a want"},
      {"put held back", with([](Want& w) {
         // Newest and Rule form a correct pair, so it is Put alone that makes them refused.
         w.Put = true;
         w.Newest = fpB;
         w.Rule = 1;
       }),
       "delivery: a put's want is held back by no rule"},
      {"put with a rule only", with([](Want& w) {
         // One of the two fields is enough for the refusal, and it comes before the missing newest
         // fingerprint would be noticed.
         w.Put = true;
         w.Rule = 1;
       }),
       "delivery: a put's want is held back by no rule"},
      {"old fingerprint", with([](Want& w) { w.FP = "src1:" + std::string(64, 'a'); }),
       "delivery: a want's fingerprint: delivery: \"src1:" + std::string(64, 'a') +
           "\" is not a fingerprint of the new form, src2: and 64 lowercase hex digits"},
      {"no composition", with([](Want& w) { w.Composed = ""; }),
       "delivery: the want of " + fpA +
           " names no composition: a want names the digest of the one composition it allows (ADR 0539 clause 1)"},
      {"bad composition", with([](Want& w) { w.Composed = "sha256:abc"; }),
       "delivery: a want's composition digest \"sha256:abc\" is not sha256:<64 lowercase hex digits>"},
      {"backup again", with([](Want& w) { w.Backup = "again"; }), ""},
      {"backup skip", with([](Want& w) { w.Backup = "skip"; }), ""},
      {"backup Again", with([](Want& w) { w.Backup = "Again"; }),
       "delivery: the backup answer \"Again\" is not again or skip"},
      {"held back", with([](Want& w) {
         // The complete form of a held-back want: it runs fpA, the newest is fpB, and one rule
         // says why it stays behind.
         w.Newest = fpB;
         w.Rule = RuleCanary;
       }),
       ""},
      {"rule without newest", with([](Want& w) { w.Rule = 3; }),
       "delivery: a want's newest fingerprint: delivery: \"\" is not a fingerprint of the new form, src2: and 64 "
       "lowercase hex digits"},
      {"newest is the fingerprint", with([](Want& w) {
         // The rule is valid; the want is refused because there is nothing newer to be held back
         // from.
         w.Newest = fpA;
         w.Rule = 3;
       }),
       "delivery: a want at its newest fingerprint names no rule holding it back"},
      {"rule eight", with([](Want& w) {
         // One past the upper end of the range. The case after this one gives rule 0, one below
         // the lower end.
         w.Newest = fpB;
         w.Rule = 8;
       }),
       "delivery: a want held back names the rule 8, which is not one of the seven (1 to 7)"},
      {"newest without rule", with([](Want& w) { w.Newest = fpB; }),
       "delivery: a want held back names the rule 0, which is not one of the seven (1 to 7)"},
      {"rule four", with([](Want& w) {
         // Rule 4 must stay readable in records even though the assigner does not produce it.
         w.Newest = fpB;
         w.Rule = RuleStep;
       }),
       ""},
  };
  for (const auto& c : cases) {
    // A success counts as empty text, so the valid cases in the table expect "".
    Status st = checkWant(c.want);
    EXPECT_EQ(st ? "" : st.error().Text(), c.err) << c.name;
    // Encoding runs the same check.
    auto bytes = EncodeWant(c.want);
    EXPECT_EQ(bytes ? "" : bytes.error().Text(), c.err) << c.name;
  }
}

TEST(CheckWant, KeepsTheFingerprintRefusalAsItsCause) {
  Want w = valid();
  // The prefix is of the old form and the rest is too short, but one message covers both.
  w.FP = "src1:x";
  Status st = checkWant(w);
  ASSERT_FALSE(st);
  // The outer text adds "a want's fingerprint" in front; the cause must still be there by itself,
  // so that callers can reach the original refusal.
  ASSERT_NE(st.error().Cause(), nullptr);
  EXPECT_EQ(st.error().Cause()->Text(),
            R"(delivery: "src1:x" is not a fingerprint of the new form, src2: and 64 lowercase hex digits)");
}

TEST(WantCodec, WritesThePeersBytes) {
  Want held = valid();
  // The encoder ignores this 5 and writes version 1, as the expected bytes show.
  held.V = 5;
  held.Newest = fpB;
  held.Rule = RuleGrant;
  held.Backup = "skip";
  held.Words = "waits for <grant> & more";
  EXPECT_EQ(*EncodeWant(held), R"({"v":1,"fp":")" + fpA + R"(","composed":")" + digest + R"(","newest":")" + fpB +
                                   R"(","rule":6,"backup":"skip","words":"waits for \u003cgrant\u003e \u0026 more"})");

  Want put = valid();
  put.Put = true;
  put.Hold = true;
  // False flags and empty fields are left out, so a plain want has neither "put" nor "hold" in its
  // bytes.
  EXPECT_EQ(*EncodeWant(put), R"({"v":1,"fp":")" + fpA + R"(","composed":")" + digest + R"(","put":true,"hold":true})");

  Want removed;
  removed.Removed = true;
  // No "fp" or "composed" appears as an empty string; a removed want is just its version and the
  // flag.
  EXPECT_EQ(*EncodeWant(removed), R"({"v":1,"removed":true})");

  for (const Want& w : {held, put, removed}) {
    auto back = DecodeWant(*EncodeWant(w));
    ASSERT_TRUE(back) << back.error().Text();
    Want expected = w;
    // The originals carry V as 5 or 0, while whatever is read back carries the 1 that was written.
    expected.V = 1;
    EXPECT_TRUE(SameWant(*back, expected));
  }
}

TEST(WantCodec, ReadsLenientlyAndRefusesBadWants) {
  // Three things are tolerated at once: a key in another case, "FP" for "fp", an unknown key with
  // an object in it, and null for a string.
  auto got = DecodeWant(R"({"v":1,"FP":")" + fpA + R"(","composed":")" + digest + R"(","k":{"x":1},"words":null})");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->FP, fpA);

  struct Case {
    std::string bytes, err;
  };
  // The second case breaks two rules, a version of 2 and a hold without a put, and must fail on
  // the version. The third fails on its type, as "3" in quotes is not turned into a number.
  for (const auto& c : std::vector<Case>{
           {R"({"v":1,"hold":true})", "delivery: only a put holds a want"},
           {R"({"v":2,"hold":true})", "delivery: unknown value version: the value is version 2, this reader reads 1"},
           {R"({"v":1,"rule":"3"})",
            R"(delivery: value does not fit its shape: json: cannot unmarshal string into field "rule" of type int64)"},
       }) {
    auto r = DecodeWant(c.bytes);
    ASSERT_FALSE(r) << c.bytes;
    EXPECT_EQ(r.error().Text(), c.err);
  }
}

TEST(SameWant, ComparesEveryFieldIncludingTheVersion) {
  Want a = valid(), b = valid();
  EXPECT_TRUE(SameWant(a, b));
  // A want built in memory has V 0 and the same want read back has V 1, so the two do not compare
  // as the same until V is set.
  b.V = 1;
  EXPECT_FALSE(SameWant(a, b));
  b = a;
  b.Hold = true;
  EXPECT_FALSE(SameWant(a, b));
  b = a;
  // Words count as well, so a want that differs in nothing but its text is a different want.
  b.Words = "x";
  EXPECT_FALSE(SameWant(a, b));
}

TEST(NodeWantCodec, IsReadStrictly) {
  NodeWant w{0, digest, "own <composition>"};
  EXPECT_EQ(*EncodeNodeWant(w), R"({"v":1,"composed":")" + digest + R"(","words":"own \u003ccomposition\u003e"})");
  // Empty words are left out, whereas the composition has no such option in its field table.
  EXPECT_EQ(*EncodeNodeWant(NodeWant{1, digest, ""}), R"({"v":1,"composed":")" + digest + R"("})");
  // The check runs before anything is written, so an empty digest gives an error and no bytes.
  EXPECT_EQ(EncodeNodeWant(NodeWant{}).error().Text(),
            R"(delivery: the node's own want's composition digest "" is not sha256:<64 lowercase hex digits>)");

  // Strict reading refuses unknown keys but still matches known ones without regard to case.
  auto back = DecodeNodeWant(R"({"V":1,"Composed":")" + digest + R"("})");
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(back->Composed, digest);

  struct Case {
    std::string bytes, err;
  };
  // The last two cases fit the shape and fail on the digest: one is malformed, the other absent,
  // which reads as the empty string.
  for (const auto& c : std::vector<Case>{
           {R"({"v":1,"composed":")" + digest + R"(","k":1})",
            R"(delivery: a node's own want does not fit its shape: json: unknown field "k")"},
           // The version is looked at before the unknown key.
           {R"({"v":2,"k":1})", "delivery: unknown value version: the value is version 2, this reader reads 1"},
           {R"({"v":1,"composed":"sha256:x"})",
            R"(delivery: the node's own want's composition digest "sha256:x" is not sha256:<64 lowercase hex digits>)"},
           {R"({"v":1})",
            R"(delivery: the node's own want's composition digest "" is not sha256:<64 lowercase hex digits>)"},
       }) {
    auto r = DecodeNodeWant(c.bytes);
    ASSERT_FALSE(r) << c.bytes;
    EXPECT_EQ(r.error().Text(), c.err);
  }
  // The same extra key on a module's want is passed over.
  EXPECT_TRUE(DecodeWant(R"({"v":1,"fp":")" + fpA + R"(","composed":")" + digest + R"(","k":1})"));
}

TEST(HeldCodec, ChecksTheNode) {
  // As with the other records, the 3 given as V is written as 1.
  EXPECT_EQ(*EncodeHeld(Held{3, "oak", "failed <twice>"}),
            R"({"v":1,"node":"oak","words":"failed \u003ctwice\u003e"})");
  EXPECT_EQ(EncodeHeld(Held{}).error().Text(), "delivery: the node name is empty");
  auto back = DecodeHeld(R"({"v":1,"node":"oak"})");
  ASSERT_TRUE(back);
  // Missing words read as empty, and V comes back as the 1 in the bytes.
  EXPECT_EQ(*back, (Held{1, "oak", ""}));
  // The name check runs on reading too, so a bad node name already stored is refused and not
  // handed on.
  EXPECT_EQ(DecodeHeld(R"({"v":1,"node":"o.k"})").error().Text(),
            R"(delivery: the node name "o.k" holds a dot, a wildcard, whitespace or a character a key refuses)");
  // The node is valid here, which leaves the missing version as the sole reason for the refusal.
  EXPECT_TRUE(Is(DecodeHeld(R"({"node":"oak"})").error(), ErrUnknownVersion));
}

}  // namespace
}  // namespace vorl::sdk::delivery
