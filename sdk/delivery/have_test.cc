/*
 * Checks the decoding of both node records and the exact text of their refusals. Table rows feed
 * checkHave directly, to fix the order of its checks, while JSON strings go through the decoders
 * to show which fields may be missing and which members are ignored. Some records are also
 * marshalled, so a change in field order or in what is left out when empty breaks an expected
 * string.
 */
#include "sdk/delivery/have.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/json/codec.h"
#include "sdk/delivery/envelope.h"

namespace vorl::sdk::delivery {
namespace {

const std::string digest = "sha256:" + std::string(64, 'c');

TEST(CheckHave, ChecksPhaseThenCompositionThenHealth) {
  struct Case {
    std::string phase, composed, health, err;
  };
  const std::string badPhase = " is not backing-up, applying, checking, running, failed, removed or held";
  // Rows with two bad fields prove the order: "Running" beside "bogus" reports the phase, and an
  // upper-case digest beside "bogus" reports the digest.
  for (const auto& c : std::vector<Case>{
           {"running", "", "ok", ""},
           {"failed", "", "waits", ""},
           {"held", digest, "unknown", ""},
           {"Running", "", "bogus", "delivery: phase \"Running\"" + badPhase},
           {"", "", "ok", "delivery: phase \"\"" + badPhase},
           {"failed", "sha256:" + std::string(64, 'C'), "bogus",
            "delivery: the have's composition digest \"sha256:" + std::string(64, 'C') +
                "\" is not sha256:<64 lowercase hex digits>"},
           {"running", "", "OK", R"(delivery: health "OK" is not ok, failed, waits or unknown)"},
       }) {
    Have h;
    h.Phase = c.phase;
    h.Composed = c.composed;
    h.Health = c.health;
    Status st = checkHave(h);
    EXPECT_EQ(st ? "" : st.error().Text(), c.err) << c.phase << " " << c.health;
  }
  for (auto phase : Phases) {
    EXPECT_TRUE(checkHave(Have{1, "", "", "", std::string(phase), "ok", ""})) << phase;
  }
}

TEST(DecodeHave, ReadsTheEnginesRecord) {
  const std::string golden = R"({"v":1,"fp":"src1:old","composed":")" + digest +
                             R"(","build":"b-42","phase":"backing-up","health":"failed","detail":"disk \u003c 5%"})";
  auto got = DecodeHave(golden);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, (Have{1, "src1:old", digest, "b-42", "backing-up", "failed", "disk < 5%"}));
  // The table writes the same bytes back, and leaves out the empty members.
  EXPECT_EQ(platform::json::Marshal(*got), golden);
  EXPECT_EQ(platform::json::Marshal(Have{1, "", "", "", "running", "ok", ""}),
            R"({"v":1,"phase":"running","health":"ok"})");

  // A missing health decodes to "", which is not a known value, so absence is refused like a wrong
  // word.
  EXPECT_EQ(DecodeHave(R"({"v":1,"phase":"running"})").error().Text(),
            R"(delivery: health "" is not ok, failed, waits or unknown)");
  EXPECT_TRUE(Is(DecodeHave(R"({"phase":"running","health":"ok"})").error(), ErrUnknownVersion));
}

TEST(DecodePresence, ReadsOnlineAndChecksOnlyTheVersion) {
  struct Case {
    std::string bytes;
    bool ok, online;
  };
  // Field names match in either letter case and the unknown member is skipped; a missing online
  // stays false, but a missing version or a string for online fails.
  for (const auto& c : std::vector<Case>{
           {R"({"v":1})", true, false},
           {R"({"v":1,"online":true,"x":1})", true, true},
           {R"({"V":1,"Online":true})", true, true},
           {R"({"online":true})", false, false},
           {R"({"v":1,"online":"yes"})", false, false},
       }) {
    auto got = DecodePresence(c.bytes);
    ASSERT_EQ(got.has_value(), c.ok) << c.bytes;
    if (got) {
      EXPECT_EQ(got->Online, c.online) << c.bytes;
    }
  }
  EXPECT_EQ(DecodePresence(R"({"online":true})").error().Text(),
            "delivery: unknown value version: no version in the value, this reader reads 1");
  EXPECT_EQ(platform::json::Marshal(Presence{1, false}), R"({"v":1,"online":false})");
}

}  // namespace
}  // namespace vorl::sdk::delivery
