/*
 * Checks the conditions built for the operator channel against complete expected values, then
 * passes them to the channel's encoder. The helpers raised and cleared spell out the expected
 * fields independently of the builders under test. A second test covers the headline limit: where
 * the cut falls, and that long held and backup headlines are refused by the encoder instead of
 * being cut.
 */
#include "internal/assign/conditions.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "internal/assign/rules.h"
#include "internal/assign/test_util.h"
#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"

namespace vorl::sdk::asks {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// Condition; a failed comparison then prints JSON.
inline void PrintTo(const Condition& c, std::ostream* os) {
  auto text = platform::json::Marshal(c);
  *os << (text ? *text : "unwritable condition");
}

}  // namespace vorl::sdk::asks

namespace vorl::assign {
namespace {

using asks::Condition;
using testing::FP;

// The part of FP that the expected keys keep once its leading "src2:" is dropped.
const std::string Hex(64, 'a');

// Severity and state are given as plain strings, so a changed constant in the code under test
// shows up as a failure.
Condition raised(std::string key, std::string severity, std::string module, std::string node, std::string headline,
                 std::string needs, std::string explanation) {
  Condition c;
  c.Key = std::move(key);
  c.Severity = std::move(severity);
  c.Subject = asks::Scope{"module", std::move(module), std::move(node)};
  c.State = "raised";
  // The headline is copied here before the next line moves it; in the other order the summary
  // would read a moved-from string.
  c.Summary = headline;
  c.Headline = std::move(headline);
  c.Needs = std::move(needs);
  c.Explanation = std::move(explanation);
  return c;
}

// Every field not set here stays at its default, so comparing with this value also proves that a
// cleared condition carries no severity, summary or explanation.
Condition cleared(std::string key, std::string module, std::string node, std::string resolved = "") {
  Condition c;
  c.Key = std::move(key);
  c.Subject = asks::Scope{"module", std::move(module), std::move(node)};
  c.State = "cleared";
  c.Resolved = std::move(resolved);
  return c;
}

TEST(Conditions, EachConditionSaysWhatThePartGivesAndIsAcceptedByTheChannel) {
  struct Case {
    std::string name;
    Condition got, want;
  };
  const std::string heldKey = "vorl-delivery-assigner.held.m." + Hex;
  // Both held cases share this middle part: one puts "Nothing for you to do." before it, the other
  // the request to answer.
  const std::string base =
      "The health check of m failed on n1 at aaaaaaaaaaaa: health failed, phase running: boom. The assigner holds "
      "that version and wants no node to move to it.";
  const std::vector<Case> cases = {
      {"held, nothing to do", HeldCondition("m", FP, "n1", "health failed, phase running: boom", true, false),
       raised(
           heldKey, "warning", "m", "n1", "m is held at aaaaaaaaaaaa", "",
           "Nothing for you to do. " + base + " Nodes that wanted it are set back to the version that ran healthy.")},
      {"held, a restore to answer", HeldCondition("m", FP, "n1", "health failed, phase running: boom", true, true),
       raised(heldKey, "warning", "m", "n1", "m is held at aaaaaaaaaaaa", "answer whether to restore m on n1",
              "Needs you: answer whether to restore m on n1. " + base)},
      {"held, cleared", HeldCondition("m", FP, "n1", "boom", false, true), cleared(heldKey, "m", "n1")},
      {"held of an old-form fingerprint keys and shows it whole", HeldCondition("m", "src1:abc", "", "", false, false),
       cleared("vorl-delivery-assigner.held.m.src1:abc", "m", "")},
      {"lifted", LiftedCondition("m", FP), cleared(heldKey, "m", "", LiftedWords("m", FP) + ".")},
      {"neither", NeitherCondition("n2", "m", Holding{7, "the controller has not composed m for n2 at x"}, true),
       raised("vorl-delivery-assigner.neither.n2.m", "urgent", "m", "n2", "m on n2 is on no list", "",
              "Nothing for you to do. m is assigned to n2, but the node holds no want for it and the node's own "
              "composition does not hold it either, so nothing applies it there. The assigner's rule 7 holds its "
              "first want back: the controller has not composed m for n2 at x. The assigner writes the want once the "
              "rule holds, and clears this.")},
      {"neither, cleared", NeitherCondition("n2", "m", Holding{7, "x"}, false),
       cleared("vorl-delivery-assigner.neither.n2.m", "m", "n2",
               "m on n2 has a want again, so its own composition is applied there.")},
      {"backup", BackupCondition("n1", "m", FP, "disk full", true),
       raised("vorl-delivery-assigner.backup.n1.m." + Hex, "warning", "m", "n1", "The backup of m failed on n1",
              "answer whether to back up again or go on without a backup",
              "Needs you: answer whether to back up again or go on without a backup. The backup before applying m at "
              "aaaaaaaaaaaa on n1 failed: disk full.")},
      {"backup, cleared", BackupCondition("n1", "m", FP, "disk full", false),
       cleared("vorl-delivery-assigner.backup.n1.m." + Hex, "m", "n1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole values, so a field filled by mistake fails as surely as a missing one.
    EXPECT_EQ(c.got, c.want);
    // Equality alone would accept a text the channel refuses, so the encoder has to take each
    // condition as well.
    auto bytes = asks::EncodeCondition(c.got);
    EXPECT_TRUE(bytes) << bytes.error().Text();
  }
}

TEST(Conditions, OnlyTheNeitherHeadlineIsCutAndByCharacters) {
  // "é" is two bytes: a cut by bytes would keep 30 of the letters, or split one.
  const std::string module(40, 'm');
  // One "n" and eleven two-byte letters: 12 characters in 23 bytes. With 40 for the module, 4 for
  // " on " and 14 for the ending, the whole headline has 70 characters.
  const std::string node = "n\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
  const std::string whole = module + " on " + node + " is on no list";
  // The expected cut below rests on this length, so the test stops here if the names are changed.
  ASSERT_EQ(platform::fmt::RuneCount(whole), 70u);
  Condition c = NeitherCondition(node, module, Holding{3, "w"}, true);
  // 40 + 4 + 12 + 4 makes 60: the cut falls after " is " and drops the ten characters of "on no
  // list".
  EXPECT_EQ(c.Headline, module + " on " + node + " is ");
  EXPECT_EQ(platform::fmt::RuneCount(c.Headline), 60u);
  EXPECT_EQ(c.Summary, c.Headline);
  EXPECT_TRUE(asks::EncodeCondition(c));
  // A headline of exactly 60 characters stays whole.
  const std::string fits(60 - std::string(" on n is on no list").size(), 'm');
  // The fixed part takes 19 characters, so the module gets 41 and the headline lands exactly on
  // the limit; a cut one character early would show here.
  EXPECT_EQ(NeitherCondition("n", fits, Holding{3, "w"}, true).Headline, fits + " on n is on no list");

  // The held and backup conditions keep theirs, so a long name is refused
  // when the condition is said.
  EXPECT_FALSE(asks::EncodeCondition(HeldCondition(module + module, FP, "n1", "w", true, false)));
  // The doubled module name alone has 80 characters, so the headline is too long whatever words
  // surround it.
  EXPECT_FALSE(asks::EncodeCondition(BackupCondition("n1", module + module, FP, "w", true)));
}

}  // namespace
}  // namespace vorl::assign
