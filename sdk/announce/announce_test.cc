/*
 * Pins the exact JSON text and the exact error texts of an announcement, so a change of wording,
 * field order or sorting shows up here. The faulty records go through both check and Encode, which
 * must give the same error.
 */
#include "sdk/announce/announce.h"

#include <gtest/gtest.h>

namespace vorl::sdk::announce {
namespace {

TEST(AnnounceTest, EncodeSortsACopyAndWritesVersionOne) {
  // V 0 and the unsorted list are there on purpose, so that the version and the order in the text
  // can only come from Encode.
  States s{0, "vorl-delivery-assigner", "", {{"wants", true}, {"asks", false}, {"puts", true}}};
  auto text = Encode(s);
  ASSERT_TRUE(text) << text.error().Text();
  // "asks" is written without "readable", and the record without "node", because false and empty
  // values are omitted.
  EXPECT_EQ(*text, R"({"v":1,"module":"vorl-delivery-assigner","states":[{"name":"asks"},)"
                   R"({"name":"puts","readable":true},{"name":"wants","readable":true}]})");
  EXPECT_EQ(s.V, 0);
  EXPECT_EQ(s.List.front().Name, "wants") << "the caller's list keeps its order";

  // An empty list is still written, as [], unlike the omitted fields.
  EXPECT_EQ(Encode(States{1, "m", "oak", {}}).value(), R"({"v":1,"module":"m","node":"oak","states":[]})");
}

TEST(AnnounceTest, KeepsAndReadable) {
  States s{1, "m", "", {{"asks", false}, {"wants", true}}};
  EXPECT_TRUE(s.Keeps("asks"));
  EXPECT_FALSE(s.Keeps("puts"));
  EXPECT_FALSE(s.Readable("asks"));
  EXPECT_TRUE(s.Readable("wants"));
  EXPECT_FALSE(s.Readable("puts"));
}

TEST(AnnounceTest, ChecksStopAtTheFirstFault) {
  const std::string local = "and a state is named locally: lower-case letters, digits and hyphens";
  struct Case {
    States states;
    std::string want;
  };
  // Several rows hold more than one fault. The first has no module and a badly named state, and
  // only the module is reported.
  for (const Case& c : std::vector<Case>{
           {{1, "", "", {{"Bad", false}}}, "announce: an announcement names no module"},
           {{1, "Mod", "", {{"Bad", false}}},
            R"(announce: "Mod" is not a module that keeps state: lower-case letters, digits and hyphens)"},
           {{1, "-m", "", {}},
            R"(announce: "-m" is not a module that keeps state: lower-case letters, digits and hyphens)"},
           {{1, "m", "", {{"ok", false}, {"Asks", false}, {"", false}}},
            R"(announce: m announces the state "Asks", )" + local},
           {{1, "m", "", {{"-asks", false}}}, R"(announce: m announces the state "-asks", )" + local},
           {{1, "m", "", {{"", false}}}, R"(announce: m announces the state "", )" + local},
           {{1, "m", "", {{"m.asks", false}}}, R"(announce: m announces the state "m.asks", )" + local},
           {{1, "m", "", {{"asks", false}, {"puts", false}, {"asks", true}, {"X", false}}},
            R"(announce: m announces the state "asks" twice)"},
       }) {
    Status st = c.states.check();
    ASSERT_FALSE(st) << c.want;
    EXPECT_EQ(st.error().Text(), c.want);
    auto text = Encode(c.states);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().Text(), c.want);
  }
  EXPECT_EQ(Key("vorl-2").value(), "vorl-2");
  // A digit may come first and a hyphen last; only a leading hyphen is refused.
  EXPECT_TRUE(States({1, "0m", "", {{"9-a-", false}}}).check());
}

}  // namespace
}  // namespace vorl::sdk::announce
