/*
 * Checks the params that Emit sends, its failures, and the stored announcement. The fixture's host
 * records each "vorl/publish" request and accepts or refuses it as refuse_ says; last then takes
 * the newest one, checks its id and time, and puts fixed words in their place so the rest can be
 * compared as exact text. The announcement test uses hosts of its own, without a responder, and
 * reads the raw line.
 */
#include "sdk/host/emit.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "sdk/host/scripted_host_test.h"

namespace vorl::sdk {
namespace {

using namespace std::chrono_literals;
using hosttest::ErrorFor;
using hosttest::OwnRequest;
using hosttest::ResultFor;
using hosttest::ScriptedHost;
using hosttest::ShortTimeout;
using platform::clock::Millisecond;

bool isUUIDv4(std::string_view s) {
  // The size is checked first, so the indexes are in range. Index 14 holds the version digit, and
  // index 19 the variant, whose top bits 10 leave only 8, 9, a or b.
  if (s.size() != 36 || s[14] != '4' || std::string_view("89ab").find(s[19]) == std::string_view::npos) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (s[i] == '-')) return false;
    if (!dash && std::string_view("0123456789abcdef").find(s[i]) == std::string_view::npos) return false;
  }
  return true;
}

class EmitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared so that values from the shell running the tests do not reach the headers.
    unsetenv("VORL_MODULE");
    unsetenv("VORL_NODE");
    host_ = std::make_unique<ScriptedHost>();
    host_->Respond([this](const OwnRequest& r) -> std::optional<std::string> {
      if (r.method != "vorl/publish") return std::nullopt;
      // Emit holds the test's thread until this gives an answer, so this runs on another thread
      // and shares published_ under the lock.
      std::lock_guard lock(mu_);
      published_.push_back(r.params);
      return refuse_ ? ErrorFor(r, -32000, "no publishing here") : ResultFor(r, "{}");
    });
  }
  void TearDown() override {
    // The host goes first, while mu_ and published_ still exist for its responder; left to the
    // destructor, they would go before host_, as members are destroyed in reverse order.
    host_.reset();
    unsetenv("VORL_MODULE");
    unsetenv("VORL_NODE");
  }

  // The last params, with x-event-id and x-time checked and replaced.
  std::string last(std::string* eventID = nullptr) {
    std::lock_guard lock(mu_);
    if (published_.empty()) return "";
    std::string params = published_.back();
    auto doc = json::ParseWhole(params);
    EXPECT_TRUE(doc);
    const auto* headers = doc->Root().Find("headers");
    std::string id(headers->Find("x-event-id")->AsString());
    std::string at(headers->Find("x-time")->AsString());
    if (eventID) *eventID = id;
    auto parsed = platform::clock::ParseRFC3339(at);
    EXPECT_TRUE(parsed) << at;
    EXPECT_EQ(at.back(), 'Z') << at;
    if (parsed) {
      EXPECT_LT(platform::clock::Time::Now().Sub(*parsed), 60 * platform::clock::Second);
    }
    // Replaces the first match only. The body comes before the headers, so it must not contain the
    // id or the time.
    params.replace(params.find(id), id.size(), "ID");
    params.replace(params.find(at), at.size(), "TIME");
    return params;
  }

  std::unique_ptr<ScriptedHost> host_;
  std::mutex mu_;
  std::vector<std::string> published_;
  std::atomic<bool> refuse_{false};
};

TEST_F(EmitTest, HeadersWithoutOptionsAndEnvironment) {
  ASSERT_TRUE(Emit("put", JSONValue::Raw(R"({"node": "oak"})")));
  std::string id;
  EXPECT_EQ(last(&id), R"({"body":{"node":"oak"},"headers":{"content-type":"application/json","x-event-id":"ID",)"
                       R"("x-node":"unknown","x-source":"unknown","x-time":"TIME"},"key":"put","node":"unknown"})");
  EXPECT_TRUE(isUUIDv4(id)) << id;

  std::string second;
  ASSERT_TRUE(Emit("put", "x"));
  last(&second);
  EXPECT_NE(second, id) << "each emission has an id of its own";
}

TEST_F(EmitTest, OptionsAndEnvironmentFillTheHeaders) {
  setenv("VORL_MODULE", "vorl-delivery-assigner", 1);
  setenv("VORL_NODE", "oak", 1);
  // The empty options clear nothing: schema-1 survives from the first, while cause-2 and m-2
  // replace cause-1 and m-1.
  ASSERT_TRUE(Emit("put", json::Any::Object(),
                   {EmitOptions{"cause-1", "schema-1", "m-1"}, EmitOptions{"", "", ""},
                    EmitOptions{"cause-2", "", "m-2"}, EmitOptions{"", "", ""}}));
  std::string id;
  EXPECT_EQ(last(&id),
            R"({"body":{},"headers":{"content-type":"application/json","x-causation-id":"cause-2","x-event-id":"ID",)"
            R"("x-node":"oak","x-schema":"schema-1","x-source":"vorl-delivery-assigner","x-time":"TIME"},)"
            R"("key":"put","node":"oak"})");
  EXPECT_EQ(id, "m-2") << "the last message id given wins, and an empty one clears nothing";
}

TEST_F(EmitTest, FailuresOfAnEmission) {
  refuse_ = true;
  Status st = Emit("put", "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "no publishing here");

  host_->Respond(nullptr);
  {
    ShortTimeout shorter(100 * Millisecond);
    st = Emit("put", "x");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "the runtime did not answer vorl/publish in 100ms");
  }
  // Taken off the host so that Quiet below sees only what is sent later.
  ASSERT_TRUE(host_->Next());  // the unanswered request

  // A body that cannot be written is refused at once; nothing is sent.
  st = Emit("put", JSONValue::Raw("{"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "unexpected end of JSON input");
  EXPECT_TRUE(host_->Quiet());
}

TEST(StoredAnnouncementTest, SentAtEachStartOfServingOnlyWhenStored) {
  {
    ScriptedHost host;
    EXPECT_TRUE(host.Quiet()) << "nothing stored, nothing sent";
  }
  struct Forget {
    // Runs on an early return from an ASSERT too, so the stored text does not reach later tests.
    ~Forget() { forgetAnnouncement(); }
  } forget;
  const std::string announced = R"({"v":1,"module":"m","states":[{"name":"asks","readable":true}]})";
  keepAnnouncement(announced, {"asks"});
  // Two starts show that sending does not use up the stored text; each has a new channel, so the
  // id is bundle-1 both times.
  for (int start = 0; start < 2; ++start) {
    ScriptedHost host;
    auto line = host.Next();
    ASSERT_TRUE(line);
    EXPECT_NE(line->find(R"("method":"vorl/publish","params":{"body":)" + announced), std::string::npos) << *line;
    EXPECT_NE(line->find(R"("key":"states")"), std::string::npos) << *line;
    EXPECT_NE(line->find(R"("id":"bundle-1")"), std::string::npos) << *line;
  }
}

}  // namespace
}  // namespace vorl::sdk
