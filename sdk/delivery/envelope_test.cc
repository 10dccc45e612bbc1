/*
 * Tests the version envelope on a small record of its own: first the version check alone, then the
 * lenient read, the encoding and the decoding built around it. Together they hold the order of the
 * steps, with the version looked at before the shape and before the record's own check. They also
 * hold that a caller can tell another version from damaged text by ErrUnknownVersion.
 */
#include "sdk/delivery/envelope.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/error_matchers.h"

namespace vorl::sdk::delivery {
namespace {

// A record of the envelope's own, so these tests stand apart from the real ones.
struct Rec {
  int64_t V = 0;
  std::string Node;
  // Raw text goes to the writer unparsed, which lets a test hand it a broken member.
  platform::json::Raw Body;
  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &Rec::V), json::Field("node", &Rec::Node, json::OmitEmpty),
                        json::Field("body", &Rec::Body, json::OmitEmpty));
  }
};
Status checkRec(const Rec& r) { return r.Node == "bad" ? Fail("delivery: bad node") : Ok(); }

const std::string noVersion = "delivery: unknown value version: no version in the value, this reader reads 1";

std::string versionText(const std::string& v) {
  return "delivery: unknown value version: the value is version " + v + ", this reader reads 1";
}

// The version must be written as an integer that int64 holds: 1.0 and 1e0 equal one and are still
// refused, and 9223372036854775808 is one above the largest int64. A null after "v":1 takes the
// earlier value away, so that text counts as having no version.
TEST(CheckVersion, ReadsOnlyVersionOne) {
  struct Case {
    std::string bytes;
    std::string err;  // whole text, or a prefix when notJSON
    bool unknownVersion = false;
    bool notJSON = false;
  };
  const std::vector<Case> cases = {
      {R"({"v":1})", ""},
      {R"({"V":1})", ""},        // keys match without regard to case
      {R"({"v":2,"V":1})", ""},  // the last of duplicate keys wins
      {R"(  {"x":[1,{"v":3}],"v":1}  )", ""},
      {R"({"v":2})", versionText("2"), true},
      {R"({"v":0})", versionText("0"), true},
      {R"({"v":-1})", versionText("-1"), true},
      {R"({"v":1,"v":7})", versionText("7"), true},
      {R"({})", noVersion, true},
      {R"({"v":null})", noVersion, true},
      {R"({"v":1,"v":null})", noVersion, true},
      {"null", noVersion, true},
      {R"({"v":"1"})", "", false, true},
      {R"({"v":1.5})", "", false, true},
      {R"({"v":1.0})", "", false, true},
      {R"({"v":1e0})", "", false, true},
      {R"({"v":9223372036854775808})", "", false, true},
      {R"({"v":true})", "", false, true},
      {"[1]", "", false, true},
      {"1", "", false, true},
      {R"("v")", "", false, true},
      {R"({"v":1} {})", "", false, true},
      {R"({"v":1)", "", false, true},
      {"", "", false, true},
  };
  for (const auto& c : cases) {
    Status st = checkVersion(c.bytes);
    // The rows that are not JSON leave err empty as well, so notJSON must be looked at before a
    // row counts as one to accept.
    if (c.err.empty() && !c.notJSON) {
      EXPECT_TRUE(st) << c.bytes << ": " << st.error().Text();
      continue;
    }
    ASSERT_FALSE(st) << c.bytes;
    // Checked for both kinds of refusal: if text that is not JSON matched the sentinel, damaged
    // bytes would pass for a record of another version.
    EXPECT_EQ(Is(st.error(), ErrUnknownVersion), c.unknownVersion) << c.bytes;
    if (c.notJSON) {
      EXPECT_TRUE(st.error().Text().starts_with("delivery: value is not JSON: ")) << st.error().Text();
      ASSERT_NE(st.error().Cause(), nullptr) << c.bytes;
    } else {
      EXPECT_EQ(st.error().Text(), c.err);
    }
  }
}

// The "not JSON" prefix also covers text that parses but has the wrong type, as both texts here
// do; the reader's own words after it tell the two apart.
TEST(CheckVersion, WrapsTheReadersOwnError) {
  Status st = checkVersion(R"({"v":"1"})");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "delivery: value is not JSON: json: cannot unmarshal string into field \"v\" of type int64");
  st = checkVersion("[1]");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "delivery: value is not JSON: json: cannot unmarshal array into value of type object");
}

// The envelope through one record: a shape fault is told apart from a
// version fault, and the version is looked at before any field.
TEST(Decode, ChecksTheVersionBeforeTheShape) {
  Rec held;
  // Two faults at once: 2 is another version and 5 is no string. Only the version is reported.
  Status st = decode(R"({"v":2,"node":5})", held);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), versionText("2"));

  st = decode(R"({"v":1,"node":5})", held);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "delivery: value does not fit its shape: json: cannot unmarshal number into field \"node\" of type string");
  EXPECT_FALSE(Is(st.error(), ErrUnknownVersion));

  // Member names match without regard to case, and a member the record lacks is passed over.
  Rec fresh;
  ASSERT_TRUE(decode(R"({"v":1,"NODE":"oak","other":[1,2]})", fresh));
  EXPECT_EQ(fresh.Node, "oak");
  EXPECT_EQ(fresh.V, 1);
}

TEST(EncodeVersioned, StampsVersionOneOnACopyAfterTheCheck) {
  // 0 is what a new record holds and 7 is another version; both are written as 1, since encoding
  // does not look at the given v.
  for (int64_t v : {0, 7, 1}) {
    Rec rec{v, "oak", {}};
    auto bytes = encodeVersioned(rec, checkRec);
    ASSERT_TRUE(bytes) << bytes.error().Text();
    EXPECT_EQ(*bytes, R"({"v":1,"node":"oak"})");
    EXPECT_EQ(rec.V, v) << "the caller's record is not changed";
  }
  auto refused = encodeVersioned(Rec{1, "bad", {}}, checkRec);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "delivery: bad node");
  // A member the writer cannot write fails the encoding; no bytes with a
  // null in its place.
  EXPECT_THAT(
      encodeVersioned(Rec{1, "oak", platform::json::Raw{R"({"d":)"}}, checkRec),
      support::IsErrorText("json: error calling MarshalJSON for type json.RawMessage: unexpected end of JSON input"));
}

TEST(DecodeVersioned, RunsTheCheckAfterTheEnvelope) {
  auto got = decodeVersioned<Rec>(R"({"v":1,"node":"oak"})", checkRec);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Node, "oak");
  auto bad = decodeVersioned<Rec>(R"({"v":1,"node":"bad"})", checkRec);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "delivery: bad node");
  EXPECT_EQ(bad.error().Cause(), nullptr) << "the check's error comes back unwrapped";
  // This node would fail checkRec too, so getting the version error shows that the check did not
  // run.
  auto old = decodeVersioned<Rec>(R"({"v":0,"node":"bad"})", checkRec);
  ASSERT_FALSE(old);
  EXPECT_TRUE(Is(old.error(), ErrUnknownVersion));
}

}  // namespace
}  // namespace vorl::sdk::delivery
