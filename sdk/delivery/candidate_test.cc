/*
 * Pins the text of the two short hashes, the order in which a candidate's rules are checked and
 * the JSON shape of the record. The rule table starts from one valid candidate, changes it,
 * computes its hashes from the changed pulls, may change it again, and then compares the text
 * roundTrip gives with the expected one, where empty text means accepted. The remaining tests
 * marshal a record or decode hand-written JSON. Their literal heads values are hashes of the very
 * pulls they hold, so changing a repository, number or commit means changing the hash too.
 */
#include "sdk/delivery/candidate.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/json/codec.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/record_test_util.h"

namespace vorl::sdk::delivery {
namespace {

using testing::errText;
using testing::roundTrip;

const std::string zeros(64, '0');
const std::string fpA = "src2:" + std::string(64, 'a');
const std::string fpB = "src2:" + std::string(64, 'b');
// Bare hex with no "sha256:" in front; the table below expects the prefixed form to be refused.
const std::string manifestHex(64, 'e');

TEST(HeadsHash, Vectors) {
  // Compared as bytes, "1" comes before "3", so number 12 precedes number 3; a numeric sort would
  // give another hash.
  const Head twelve{"org/app", 12, "abc"}, three{"org/app", 3, "def"};
  // org/app#12=abc sorts before org/app#3=def, whatever the pulls' order.
  EXPECT_EQ(*HeadsHash({twelve, three}), "4949d1ab8c9d");
  EXPECT_EQ(*HeadsHash({three, twelve}), "4949d1ab8c9d");
  // The hash of the single line org/app#12=abc, which the decoding tests below reuse as their
  // heads value.
  EXPECT_EQ(*HeadsHash({twelve}), "490ccc5deabb");
  // No heads is an error here, whereas FingerprintSet answers an empty list with empty text.
  EXPECT_EQ(errText(HeadsHash({})), "delivery: a heads hash needs at least one pull request");
}

TEST(FingerprintSet, Vectors) {
  // This pull gives two entries: app=none:gone, since app has a reason instead of a fingerprint,
  // and db= followed by its fingerprint.
  CandidatePull one{
      {"org/app", 1, "a"}, {"app", "db"}, {{"app", {"", "gone", "", {}}}, {"db", {"src2:" + zeros, "", "", {}}}}};
  EXPECT_EQ(FingerprintSet({one}), "e31a7dcf8b9e");
  // The same entry from a second pull request counts once.
  CandidatePull two{{"org/db", 2, "b"}, {"db"}, {{"db", {"src2:" + zeros, "", "", {}}}}};
  EXPECT_EQ(FingerprintSet({one, two}), "e31a7dcf8b9e");
  EXPECT_EQ(FingerprintSet({two, one}), "e31a7dcf8b9e");
  // A touched module without an entry in Fps adds nothing to the set, and an empty set gives empty
  // text rather than the hash of nothing.
  EXPECT_EQ(FingerprintSet({CandidatePull{{"org/app", 1, "a"}, {"app"}, {}}}), "");
  EXPECT_EQ(FingerprintSet({}), "");
}

// Two pull requests that both touch db, with one fingerprint for it.
Candidate twoPulls() {
  Candidate c;
  c.V = 1;
  c.Group = "main";
  c.Base = 7;
  // The db entries must agree in full, paths included, or the candidate is refused. The second
  // pull touches cli without giving an entry for it, which is allowed; an entry for a module the
  // pull does not touch is not.
  c.Pulls = {
      {{"org/app", 12, "abc"},
       {"app", "db"},
       {{"app", {"", "gone", "", {}}}, {"db", {fpA, "", manifestHex, {{"sql", "1"}}}}}},
      {{"org/db", 3, "def"}, {"db", "cli"}, {{"db", {fpA, "", manifestHex, {{"sql", "1"}}}}}},
  };
  return c;
}

// Sets the two hashes to what the pulls give.
Candidate hashed(Candidate c) {
  std::vector<Head> heads;
  for (const auto& p : c.Pulls) heads.push_back(p.Head);
  c.HeadsHash = HeadsHash(heads).value_or("");
  c.FPSet = FingerprintSet(c.Pulls);
  return c;
}

TEST(Candidate, CheckStopsAtTheFirstBrokenRule) {
  // The explicit reference return matters: without it the lambda would return a copy and the
  // changes would be lost.
  auto dbEntry = [](Candidate& c) -> CandidateModule& { return c.Pulls[0].Fps["db"]; };
  // A change made before hashing keeps both hashes in step with the pulls, so that only the
  // intended rule breaks. A change made afterwards is how a case makes a hash itself wrong.
  struct Case {
    std::string name;
    std::function<void(Candidate&)> change;  // applied before the hashes are set
    std::function<void(Candidate&)> after;   // applied after
    std::string err;
  };
  auto none = [](Candidate&) {};
  const std::vector<Case> cases = {
      {"two pulls", none, none, ""},
      {"no pulls", [](Candidate& c) { c.Pulls.clear(); }, none, "delivery: a candidate names no pull request"},
      {"heads hash of other heads", none, [](Candidate& c) { c.Pulls[1].Head.Number = 4; },
       "delivery: the candidate's heads hash \"db3a30e7ac4e\" is not the hash \"4add497befb5\" of its pull requests' "
       "heads"},
      {"untouched module, checked before its entry",
       [&](Candidate& c) {
         // Breaks two rules at once: db has an entry but is no longer touched, and that entry has
         // both fp2 and none2. The expected text names the first, which fixes the order of the
         // checks.
         c.Pulls[0].Modules = {"app"};
         dbEntry(c).None2 = "both";
       },
       none,
       "delivery: the candidate gives a fingerprint of the module \"db\", which pull request org/app#12 does not "
       "touch"},
      {"fp2 and none2", [&](Candidate& c) { dbEntry(c).None2 = "gone"; }, none,
       "delivery: the candidate's module \"db\": delivery: a module has both fp2 and none2"},
      {"neither fp2 nor none2", [&](Candidate& c) { c.Pulls[0].Fps["app"].None2.clear(); }, none,
       "delivery: the candidate's module \"app\": delivery: a module has neither fp2 nor none2"},
      {"path outside", [&](Candidate& c) { dbEntry(c).Paths = {{"../sql", "1"}}; }, none,
       "delivery: the candidate's module \"db\": delivery: the named path \"../sql\" is not a clean path inside the "
       "module's directory"},
      {"path without object", [&](Candidate& c) { dbEntry(c).Paths = {{"sql", ""}}; }, none,
       "delivery: the candidate's module \"db\": delivery: the named path \"sql\" names no git object"},
      {"old-form fp2", [&](Candidate& c) { dbEntry(c).FP2 = "src1:" + zeros; }, none,
       "delivery: the candidate's module \"db\": delivery: \"src1:" + zeros +
           "\" is not a fingerprint of the new form, src2: and 64 lowercase hex digits"},
      {"manifest with prefix", [&](Candidate& c) { dbEntry(c).Manifest = "sha256:" + manifestHex; }, none,
       "delivery: the candidate's module \"db\": delivery: \"sha256:" + manifestHex +
           "\" is not a manifest digest, 64 lowercase hex digits"},
      {"same fingerprint, other paths", [&](Candidate& c) { c.Pulls[1].Fps["db"].Paths = {{"sql", "2"}}; }, none,
       "delivery: two pull requests of the candidate give the module \"db\" different fingerprints"},
      {"other fingerprint", [&](Candidate& c) { c.Pulls[1].Fps["db"].FP2 = fpB; }, none,
       "delivery: two pull requests of the candidate give the module \"db\" different fingerprints"},
      {"fpset of other fingerprints", none, [](Candidate& c) { c.FPSet = "e31a7dcf8b9e"; },
       "delivery: the candidate's fpset \"e31a7dcf8b9e\" is not the hash \"" + FingerprintSet(twoPulls().Pulls) +
           "\" of its fingerprints"},
      {"no entries and no fpset",
       [](Candidate& c) {
         // The touched modules stay listed, but with no entries FingerprintSet gives empty text,
         // so a candidate without fpset is accepted.
         for (auto& p : c.Pulls) p.Fps.clear();
       },
       none, ""},
      {"no entries, yet an fpset",
       [](Candidate& c) {
         for (auto& p : c.Pulls) p.Fps.clear();
       },
       [](Candidate& c) { c.FPSet = "e31a7dcf8b9e"; },
       "delivery: the candidate's fpset \"e31a7dcf8b9e\" is not the hash \"\" of its fingerprints"},
      {"no group is not looked at", [](Candidate& c) { c.Group.clear(); }, none, ""},
  };
  for (const auto& c : cases) {
    Candidate cand = twoPulls();
    c.change(cand);
    // In the case that turns number 3 into 4 afterwards, the stored hash db3a30e7ac4e still
    // belongs to number 3, while the pulls now give 4add497befb5.
    cand = hashed(cand);
    c.after(cand);
    EXPECT_EQ(roundTrip(cand, DecodeCandidate), c.err) << c.name;
  }
}

TEST(Candidate, JsonLayoutKeepsTheHeadAtThePullsTopLevel) {
  Candidate c = hashed(twoPulls());
  // The entries go after hashing, so fpset still covers them; that does no harm, as this record is
  // only marshalled. An empty list of modules is written as null, while an empty fps is left out.
  c.Pulls[1].Fps.clear();
  c.Pulls[1].Modules.clear();
  EXPECT_EQ(platform::json::Marshal(c),
            R"({"v":1,"group":"main","base":7,"heads":"db3a30e7ac4e","pulls":[)"
            R"({"repository":"org/app","number":12,"head":"abc","modules":["app","db"],)"
            R"("fps":{"app":{"none2":"gone"},"db":{"fp2":")" +
                fpA + R"(","manifest":")" + manifestHex +
                R"(","paths":{"sql":"1"}}}},)"
                R"({"repository":"org/db","number":3,"head":"def","modules":null}],"fpset":")" +
                c.FPSet + R"("})");

  // Keys match whatever their case, and an unknown key such as "extra" is passed over.
  auto read =
      DecodeCandidate(R"({"v":1,"group":"g","base":1,"heads":"490ccc5deabb",)"
                      R"("pulls":[{"Repository":"org/app","NUMBER":12,"head":"abc","modules":["x"],"extra":1}]})");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->Pulls[0].Head, (Head{"org/app", 12, "abc"}));
  EXPECT_EQ(read->Pulls[0].Modules, std::vector<std::string>{"x"});

  // A number in quotes is a fault of shape, reported as such and not as a broken rule of the
  // candidate.
  auto mistyped = DecodeCandidate(R"({"v":1,"heads":"490ccc5deabb","pulls":[{"repository":"org/app","number":"12"}]})");
  ASSERT_FALSE(mistyped);
  EXPECT_TRUE(mistyped.error().Text().starts_with("delivery: value does not fit its shape: "))
      << mistyped.error().Text();
}

// The indexer writes base as an unsigned 64-bit number and a pull's number
// as a whole one: the whole unsigned range reads, anything else is a shape
// fault.
TEST(Candidate, NumericKinds) {
  // The numbers come in as text so that a case can spell values no 64-bit integer holds, such as
  // 18446744073709551616.
  auto withNumbers = [](std::string base, std::string number) {
    return DecodeCandidate(R"({"v":1,"base":)" + base +
                           R"(,"heads":"490ccc5deabb","pulls":[{"repository":"org/app",)"
                           R"("number":)" +
                           number + R"(,"head":"abc","modules":[]}]})");
  };
  // The largest unsigned 64-bit value, 2^64 - 1; read as a signed number it would not fit.
  auto top = withNumbers("18446744073709551615", "12");
  ASSERT_TRUE(top) << top.error().Text();
  EXPECT_EQ(top->Base, 18446744073709551615u);
  struct Case {
    std::string base, number;
  };
  // In turn: below zero, a fraction, one past the largest value, and 12.0, which is refused for
  // its spelling although its value is whole.
  for (const auto& c : std::vector<Case>{{"-1", "12"}, {"1.5", "12"}, {"18446744073709551616", "12"}, {"1", "12.0"}}) {
    auto r = withNumbers(c.base, c.number);
    ASSERT_FALSE(r) << c.base << " " << c.number;
    EXPECT_TRUE(r.error().Text().starts_with("delivery: value does not fit its shape: ")) << r.error().Text();
  }
}

}  // namespace
}  // namespace vorl::sdk::delivery
