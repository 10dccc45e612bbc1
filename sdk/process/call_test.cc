/*
 * Checks how call keys turn into subjects and which keys and node names are refused, using the
 * plain functions with a fixed token, so no bus is needed. Refusals are compared by their full
 * message.
 */
#include <gtest/gtest.h>

#include "platform/fmt/fmt.h"
#include "sdk/process/conn.h"

namespace vorl::sdk::process {
namespace {

TEST(CallSubjects, OfKeysAndNodes) {
  struct Case {
    std::string key, node, called, fallback;
  };
  // The keys with two dots show that everything after the first one stays in the tool or verb.
  // With a node, it sits between the tool and the token.
  const Case cases[] = {
      {"a.b", "", "vorl.mod.a.call.b.tok", "vorl.mod.a.tool.b"},
      {"a.b.c", "", "vorl.mod.a.call.b.c.tok", "vorl.mod.a.tool.b.c"},
      {"seat:x.y", "", "vorl.seat.x.call.y.tok", "vorl.seat.x.tool.y"},
      {"seat:x.y.z", "", "vorl.seat.x.call.y.z.tok", "vorl.seat.x.tool.y.z"},
      {"a.b", "n1", "vorl.mod.a.call.b.n1.tok", "vorl.mod.a.tool.b.n1"},
      {"seat:backup.take", "n1", "vorl.seat.backup.call.take.n1.tok", "vorl.seat.backup.tool.take.n1"},
      // Only the lower-case prefix names a seat.
      {"Seat:x.y", "", "vorl.mod.Seat:x.call.y.tok", "vorl.mod.Seat:x.tool.y"},
  };
  for (const auto& c : cases) {
    auto s = callSubjectsOn(c.key, c.node, "tok");
    ASSERT_TRUE(s) << c.key << ": " << s.error().Text();
    EXPECT_EQ(s->called, c.called) << c.key;
    EXPECT_EQ(s->fallback, c.fallback) << c.key;
  }
}

TEST(CallSubjects, RefusedKeys) {
  const std::string seat = " names no seat and verb (seat:<seat>.<verb>)";
  const std::string module = " is not <module>.<tool>, and does not start seat:<seat>.<verb>";
  // Keys with the seat prefix get the seat message even when the rest is empty, and the others get
  // the module message, so the prefix alone picks the wording.
  const std::pair<std::string, std::string> cases[] = {
      {"seat:", "\"seat:\"" + seat},     {"seat:x", "\"seat:x\"" + seat}, {"seat:.y", "\"seat:.y\"" + seat},
      {"seat:x.", "\"seat:x.\"" + seat}, {"ab", "\"ab\"" + module},       {".b", "\".b\"" + module},
      {"a.", "\"a.\"" + module},         {"", "\"\"" + module},
  };
  for (const auto& [key, want] : cases) {
    auto s = callSubjects(key, "tok");
    ASSERT_FALSE(s) << key;
    EXPECT_EQ(s.error().Text(), want);
  }
}

TEST(CallSubjects, NodeNames) {
  EXPECT_TRUE(checkNode("node-1"));
  // An empty name is refused here although callSubjectsOn accepts an empty node: CallOn must have
  // a real one. Tab, carriage return and newline count as spaces.
  for (const std::string bad : {"", "a.b", "a b", "a*", ">", "a\tb", "a\rb", "a\nb"}) {
    Status st = checkNode(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().Text(),
              platform::fmt::Sprintf("%q is not a node name (one subject token: no '.', '*', '>' or space)", bad));
  }
}

}  // namespace
}  // namespace vorl::sdk::process
