/*
 * Checks how an assigner's ask and an operator's answer are written, read and refused. fullAsk
 * builds one record under holdKey and fullAskJSON holds the exact bytes it must encode to, while
 * the table test alters one record at a time. The ask's id ties a record to both its key and its
 * asking, so a test that changes either must also change the id or expect a refusal. Almost all
 * error texts are compared whole, so rewording a message means changing it here too.
 */
#include "sdk/delivery/ask_records.h"

#include <functional>
#include <gtest/gtest.h>

#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/envelope.h"

namespace vorl::sdk::delivery {
namespace {

using platform::clock::Time;

const std::string hex(64, 'a');
const std::string holdKey = "hold.shop." + hex;

// An OK status becomes empty text, so one table column can hold both outcomes: an empty error
// means the row must pass.
std::string text(const Status& st) { return st ? "" : st.error().Text(); }

AssignerAsk fullAsk() {
  AssignerAsk a;
  a.V = 7;  // the encoder writes 1 whatever the record holds
  a.Asking = 2;
  // The id must be made from the same key and asking as the record, or checkAssignerAsk refuses
  // it.
  a.Ask.ID = AskingID(holdKey, 2);
  a.Ask.Headline = "Hold shop?";
  a.Ask.Explanation = "It failed <on> oak & elm.";
  a.Ask.Options = {{"yes", "Hold", "holds it", "approve", "sha256:" + hex}, {"no", "No", "nothing", "acknowledge", ""}};
  a.Ask.Who = "operator";
  // The last two arguments are a quarter second in nanoseconds and a zone offset of 3600 seconds,
  // which the JSON shows as 13:00:00.25+01:00.
  a.Ask.Expires = Time::Date(2025, 3, 1, 13, 0, 0, 250'000'000, 3600);
  a.Ask.OnExpiry = "nothing is held";
  a.Ask.About = holdKey;
  a.Ask.Urgent = true;
  a.Ask.Whole = "w";
  a.Ask.Details = "d";
  a.Ask.WholeDetails = "wd";
  return a;
}

const std::string fullAskJSON =
    R"({"v":1,"ask":{"id":"hold-shop-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-a73fec8a3136",)"
    R"("headline":"Hold shop?","explanation":"It failed \u003con\u003e oak \u0026 elm.",)"
    R"("options":[{"id":"yes","label":"Hold","does":"holds it","level":"approve","binds":"sha256:)" +
    hex +
    R"("},{"id":"no","label":"No","does":"nothing","level":"acknowledge"}],"who":"operator",)"
    R"("expires":"2025-03-01T13:00:00.25+01:00","on-expiry":"nothing is held","about":"hold.shop.)" +
    hex + R"(","urgent":true,"whole":"w","details":"d","whole-details":"wd"},"asking":2})";

TEST(AssignerAsk, GoldenEncodingAndBack) {
  auto bytes = EncodeAssignerAsk(holdKey, fullAsk());
  ASSERT_TRUE(bytes.has_value()) << bytes.error().Text();
  EXPECT_EQ(*bytes, fullAskJSON);

  auto back = DecodeAssignerAsk(holdKey, *bytes);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  AssignerAsk want = fullAsk();
  // The encoder stamped version 1 over the 7 in fullAsk, so the expected record must be corrected
  // before comparing.
  want.V = 1;
  EXPECT_EQ(*back, want);
  EXPECT_TRUE(back->Ask.Expires.SameRepresentation(want.Ask.Expires));  // the zone is kept
}

TEST(AssignerAsk, FirstAskingLeavesAskingOut) {
  AssignerAsk a;
  // Asking stays 0, and AskID gives the id of the first asking. It shares its readable front with
  // the id of asking 2 and differs only in the last twelve digits.
  a.Ask.ID = AskID(holdKey);
  a.Ask.Options = {{"ok", "OK", "d", "acknowledge", ""}};
  auto bytes = EncodeAssignerAsk(holdKey, a);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().Text();
  EXPECT_EQ(*bytes, R"({"v":1,"ask":{"id":"hold-shop-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-dc100113b99f",)"
                    R"("headline":"","explanation":"","options":[{"id":"ok","label":"OK","does":"d",)"
                    R"("level":"acknowledge"}],"who":"","expires":"0001-01-01T00:00:00Z","on-expiry":""}})");
}

TEST(AssignerAsk, CheckAgainstItsKey) {
  const std::string mergeKey = "merge.g.0123456789ab";
  struct Case {
    const char* name;
    std::string key;
    std::function<void(AssignerAsk&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"valid", holdKey, [](AssignerAsk&) {}, ""},
      {"merge asks need proof", mergeKey, [&](AssignerAsk& a) { a.Ask.ID = AskingID(mergeKey, a.Asking); },
       "delivery: the assigner asks no merge ask: it needs proof of who answered"},
      {"a key that is none", "hold.shop", [](AssignerAsk&) {},
       "delivery: \"hold.shop\" is not an ask key: delivery: \"shop\" is not a builder build key, "
       "<module>.<fingerprint hex>"},
      {"negative asking", holdKey, [](AssignerAsk& a) { a.Asking = -1; }, "delivery: the ask's asking -1 is negative"},
      {"id of another asking", holdKey, [](AssignerAsk& a) { a.Asking = 5; },
       "delivery: the ask's id \"hold-shop-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-a73fec8a3136\" is not "
       "\"hold-shop-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-42c3c87ea953\", the id its key and asking 5 give"},
      {"asking 5 with its own id", holdKey,
       [](AssignerAsk& a) {
         a.Asking = 5;
         // Raising Asking alone is refused, as the row "id of another asking" shows; with the id
         // made anew for 5 the record passes.
         a.Ask.ID = AskingID(holdKey, 5);
       },
       ""},
      {"first asking written 0 or 1", holdKey,
       [](AssignerAsk& a) {
         a.Asking = 1;
         a.Ask.ID = AskID(holdKey);
       },
       ""},
      {"no option", holdKey, [](AssignerAsk& a) { a.Ask.Options.clear(); }, "delivery: the ask has no option"},
  };
  for (const auto& c : cases) {
    // Each row starts from a fresh valid ask, so a change in one row cannot leak into the next.
    AssignerAsk a = fullAsk();
    c.change(a);
    EXPECT_EQ(text(checkAssignerAsk(c.key, a)), c.error) << c.name;
    auto bytes = EncodeAssignerAsk(c.key, a);
    // The encoder must refuse with the same text as the check, so a record that breaks a rule
    // yields no bytes.
    EXPECT_EQ(bytes ? "" : bytes.error().Text(), c.error) << c.name;
  }
}

TEST(AssignerAsk, DecodeChecksVersionThenRecord) {
  // The empty ask would fail the record check as well; getting ErrUnknownVersion shows that the
  // version is looked at first.
  auto old = DecodeAssignerAsk(holdKey, R"({"v":2,"ask":{}})");
  ASSERT_FALSE(old.has_value());
  EXPECT_TRUE(Is(old.error(), ErrUnknownVersion));

  // Stored under another key, the same bytes are refused.
  auto moved = DecodeAssignerAsk("hold.cart." + hex, fullAskJSON);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().Text(),
            "delivery: the ask's id \"hold-shop-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-a73fec8a3136\" is not \"" +
                AskingID("hold.cart." + hex, 2) + "\", the id its key and asking 2 give");

  auto bad = DecodeAssignerAsk(holdKey, R"({"v":1,"ask":{"expires":"tomorrow"}})");
  ASSERT_FALSE(bad.has_value());
  // Only the start of the message is compared; the detail after it is left free.
  EXPECT_TRUE(bad.error().Text().starts_with("delivery: value does not fit its shape: ")) << bad.error().Text();
}

TEST(Answer, DecodeAndCheck) {
  // "Option" with a capital still fills the field, and the unknown "extra" is skipped.
  auto a = DecodeAnswer(R"({"v":1,"Option":"yes","warrant":"hold-shop-x@op","words":"go ahead","extra":1})");
  ASSERT_TRUE(a.has_value()) << a.error().Text();
  EXPECT_EQ(*a, (Answer{1, "yes", "hold-shop-x@op", "go ahead"}));

  struct Case {
    std::string json;
    std::string error;
  };
  // The first three rows each leave out one required text. The last leaves out the version, which
  // is refused rather than read as 1.
  const Case cases[] = {
      {R"({"v":1,"option":"yes","words":"w"})", "delivery: an answer has no warrant"},
      {R"({"v":1,"warrant":"x"})", "delivery: an answer has no option"},
      {R"({"v":1,"option":"yes","warrant":"x"})", "delivery: an answer has no words"},
      {R"({"option":"yes","warrant":"x","words":"w"})",
       "delivery: unknown value version: no version in the value, this reader reads 1"},
  };
  for (const auto& c : cases) {
    auto r = DecodeAnswer(c.json);
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_EQ(r.error().Text(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace vorl::sdk::delivery
