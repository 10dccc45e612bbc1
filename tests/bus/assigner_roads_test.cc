// The assigner's roads end to end: the built program runs against a
// nats-server of each test's own, the test writes the peers' records into
// their buckets and reads what the program writes back.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/bus/kv.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/keys.h"
#include "tests/bus/assertions.h"
#include "tests/bus/assigner_bus.h"
#include "tests/bus/assigner_child.h"
#include "tests/bus/server.h"
#include "tests/support/eventually.h"

namespace vorl::tests::bus {
namespace {

using namespace std::chrono_literals;
using pbus::Context;

constexpr const char* kRoadsUser = "n0.vorl-delivery-assigner.roads";
const std::string kHex(64, 'a');
const std::string kFP = "src2:" + kHex;
const std::string kDigest = "sha256:" + std::string(64, 'd');
const std::string kWants = "vorl-delivery-assigner_wants";

class Roads : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerConfig cfg;
    cfg.users = {{"admin", "", {}}, {kRoadsUser, "", {}}};
    ASSERT_OK_AND_ASSIGN(s, Server::Start(cfg));
    server_ = std::move(s);
    ASSERT_NO_FATAL_FAILURE(bindAdmin());
    ASSERT_OK(SetUpAssignerBus(Context{}, js_));
    account_ = server_->Dir() + "/account.json";
    std::ofstream(account_) << R"({"url":")" << server_->URL()
                            << R"(","node":"n0","module":"vorl-delivery-assigner","user":")" << kRoadsUser
                            << R"(","password":")" << server_->UserNamed(kRoadsUser).password << R"("})";
  }

  void bindAdmin() {
    ASSERT_OK_AND_ASSIGN(js, server_->Admin());
    js_ = js;
  }

  void startProgram() {
    child_ = Child::Start(VORL_ASSIGNER_BINARY, account_);
    ASSERT_NE(child_, nullptr);
    ASSERT_TRUE(child_->Line(logLine(std::string("started on the account ") + kRoadsUser + ", reading 17 buckets")))
        << child_->Stderr();
  }

  void TearDown() override {
    if (child_) {
      child_->Signal(SIGTERM);
      EXPECT_EQ(child_->Exit(), 0) << child_->Stderr();
    }
  }

  // The revision written.
  Result<uint64_t> put(const std::string& bucket, const std::string& key, const std::string& value) {
    VORL_ASSIGN_OR_RETURN(pbus::KeyValue kv, js_.BindKeyValue(Context{}, bucket));
    return kv.Put(Context{}, key, value);
  }
  Status erase(const std::string& bucket, const std::string& key) {
    VORL_ASSIGN_OR_RETURN(pbus::KeyValue kv, js_.BindKeyValue(Context{}, bucket));
    return kv.Delete(Context{}, key);
  }
  std::optional<pbus::Entry> get(const std::string& bucket, const std::string& key) {
    auto kv = js_.BindKeyValue(Context{}, bucket);
    if (!kv) return std::nullopt;
    auto e = kv->Get(Context{}, key);
    if (!e || e->value.empty()) return std::nullopt;
    return *e;
  }
  // The entry once it is there (and, with `holding`, once its value holds
  // that text).
  std::optional<pbus::Entry> waitFor(const std::string& bucket, const std::string& key,
                                     const std::string& holding = "") {
    std::optional<pbus::Entry> e;
    support::Eventually([&] {
      e = get(bucket, key);
      return e && e->value.find(holding) != std::string::npos;
    });
    if (e && e->value.find(holding) == std::string::npos) return std::nullopt;
    return e;
  }
  bool waitGone(const std::string& bucket, const std::string& key) {
    return support::Eventually([&] { return !get(bucket, key); });
  }

  // Module m built, granted and composed at kFP, assigned to the nodes,
  // which are online.
  void readyModule(const std::vector<std::string>& nodes) {
    const std::string manifest(64, 'c');
    ASSERT_OK(put("vorl-delivery-indexer_manifests", manifest,
                  R"({"v":1,"module":"m","manifest":"{\"module\":\"m\",\"provides\":[\"http-site\"]}"})"));
    ASSERT_OK(
        put("vorl-delivery-indexer_modules", "m",
            R"({"v":1,"fp2":")" + kFP + R"(","manifest":")" + manifest + R"(","repository":"r/x","commit":"c"})"));
    ASSERT_OK(put("vorl-delivery-builder_builds", *sdk::delivery::BuilderBuildKey("m", kFP),
                  R"({"v":1,"state":"done","by":"builder-1","step":"test","manifest":")" + manifest + R"("})"));
    ASSERT_OK(put("vorl-controller_grants", *sdk::delivery::ControllerGrantKey("m", kFP), R"({"v":1})"));
    for (const std::string& n : nodes) ASSERT_NO_FATAL_FAILURE(addNode(n));
  }
  // One more node that runs m, online and composed.
  void addNode(const std::string& n) {
    ASSERT_OK(put("vorl-controller_assignments", "a-" + n, R"({"node":")" + n + R"(","module":"m"})"));
    ASSERT_OK(put("vorl-delivery-watchman_presence", n, R"({"v":1,"online":true})"));
    ASSERT_OK(put("vorl-controller_composed", *sdk::delivery::ComposedKey(n, "m", kFP),
                  R"({"v":1,"digest":")" + kDigest + R"(","judgement":"neither"})"));
  }
  // The wants of the nodes are still at the revisions given, seen once a
  // later pass wrote the want of one more node: that pass had every reason
  // to write and wrote only what was new.
  void expectUnchangedAfterAnotherPass(const std::vector<std::pair<std::string, uint64_t>>& revisions) {
    ASSERT_NO_FATAL_FAILURE(addNode("n3"));
    ASSERT_TRUE(waitFor(kWants, "want.n3.m")) << child_->Stderr();
    for (const auto& [key, revision] : revisions) {
      auto now = get(kWants, key);
      ASSERT_TRUE(now) << key;
      EXPECT_EQ(now->revision, revision) << key << " is written once";
    }
  }

  Result<uint64_t> have(const std::string& node, const std::string& health) {
    return put("node-engine_have", node + ".m",
               R"({"v":1,"fp":")" + kFP + R"(","composed":")" + kDigest + R"(","phase":"running","health":")" + health +
                   R"("})");
  }

  // The bodies published on a stream's subject so far, oldest first.
  std::vector<std::string> published(const std::string& stream, const std::string& subject) {
    std::vector<std::string> out;
    std::string durable = "seen-" + RandomHex(3);
    if (!server_->CreatePullConsumer(stream, {.durable = durable, .filterSubject = subject})) return out;
    auto consumer = js_.BindPull(Context{}, stream, durable);
    if (!consumer) return out;
    while (auto msg = consumer->FetchOne(Context{}, 300)) out.emplace_back(msg->Data());
    return out;
  }
  bool waitPublished(const std::string& stream, const std::string& subject, const std::string& holding) {
    return support::Eventually([&] {
      for (const std::string& body : published(stream, subject)) {
        if (body.find(holding) != std::string::npos) return true;
      }
      return false;
    });
  }

  std::unique_ptr<Server> server_;
  pbus::JetStream js_;
  std::string account_;
  std::unique_ptr<Child> child_;
};

// n1, bytewise first, is the canary: n2 waits for its healthy report, and
// the pass that report wakes writes n2's want and nothing more.
TEST_F(Roads, AHaveBringsTheNextWantAndThePassAfterWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_NO_FATAL_FAILURE(readyModule({"n1", "n2"}));
  auto first = waitFor(kWants, "want.n1.m");
  ASSERT_TRUE(first) << child_->Stderr();
  EXPECT_FALSE(get(kWants, "want.n2.m")) << "the canary has not reported";

  ASSERT_OK(have("n1", "ok"));
  auto second = waitFor(kWants, "want.n2.m");
  ASSERT_TRUE(second) << child_->Stderr();
  EXPECT_EQ(second->value, R"({"v":1,"fp":")" + kFP + R"(","composed":")" + kDigest + R"("})");
  ASSERT_NO_FATAL_FAILURE(
      expectUnchangedAfterAnotherPass({{"want.n1.m", first->revision}, {"want.n2.m", second->revision}}));
}

// Records a peer wrote that do not decode are passed over; the rest of the
// world still brings its wants.
TEST_F(Roads, APeersRecordThatDoesNotDecodeIsSkippedAndNothingElseIsLost) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_OK(put("node-engine_have", "n3.m", "{not json"));
  ASSERT_OK(put("vorl-delivery-watchman_presence", "n4", R"({"v":1,"online":"yes"})"));
  ASSERT_OK(put("vorl-controller_assignments", "a-bad", "[1,2"));
  ASSERT_NO_FATAL_FAILURE(readyModule({"n1", "n2"}));
  ASSERT_OK(have("n1", "ok"));
  EXPECT_TRUE(waitFor(kWants, "want.n1.m")) << child_->Stderr();
  EXPECT_TRUE(waitFor(kWants, "want.n2.m")) << child_->Stderr();
  EXPECT_EQ(child_->Exit(1s), -1) << "the program goes on: " << child_->Stderr();
}

// A failed canary holds the version: the held record, the hold ask and a
// raised condition; once it is healthy again all of it is taken back.
TEST_F(Roads, AFailedCanaryHoldsTheVersionAndItsRecoveryLiftsTheHold) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_NO_FATAL_FAILURE(readyModule({"n1", "n2"}));
  ASSERT_TRUE(waitFor(kWants, "want.n1.m")) << child_->Stderr();
  ASSERT_OK(have("n1", "failed"));
  const std::string held = "held.m." + kHex, ask = "hold.m." + kHex;
  const std::string subject = "vorl.seat.operator-channel.accept.condition.vorl-delivery-assigner";
  const std::string key = R"("vorl-delivery-assigner.held.m.)" + kHex + R"(")";
  EXPECT_TRUE(waitFor(kWants, held)) << child_->Stderr();
  EXPECT_TRUE(waitFor("vorl-delivery-assigner_asks", ask)) << child_->Stderr();
  EXPECT_TRUE(waitPublished(kConditionsStream, subject, key)) << child_->Stderr();
  EXPECT_FALSE(get(kWants, "want.n2.m")) << "a held version goes no further";

  ASSERT_OK(have("n1", "ok"));
  EXPECT_TRUE(waitGone(kWants, held)) << child_->Stderr();
  EXPECT_TRUE(waitGone("vorl-delivery-assigner_asks", ask)) << child_->Stderr();
  const std::string lifted =
      "every node that runs m runs " + kHex.substr(0, 12) + " healthy, so the assigner lifted its hold by itself";
  EXPECT_TRUE(waitPublished(kConditionsStream, subject, "\"" + lifted + ".\"")) << child_->Stderr();
  EXPECT_TRUE(child_->Line(logLine(lifted))) << child_->Stderr();
}

// The assignment ended: the node's want says the module is removed.
TEST_F(Roads, AnEndedAssignmentWritesTheRemovedWant) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_NO_FATAL_FAILURE(readyModule({"n1"}));
  ASSERT_TRUE(waitFor(kWants, "want.n1.m")) << child_->Stderr();
  ASSERT_OK(put("vorl-controller_assignments", "a-n1", R"({"node":"n1","module":"m","ended":"2026-01-01T00:00:00Z"})"));
  auto removed = waitFor(kWants, "want.n1.m", R"("removed":true)");
  EXPECT_TRUE(removed) << (get(kWants, "want.n1.m") ? get(kWants, "want.n1.m")->value : "") << child_->Stderr();
}

// The bus goes away and comes back on the same store and port: the program
// reconnects, its watches carry on, and what it wrote stays as it was.
TEST_F(Roads, ARestartOfTheBusIsRiddenOut) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_NO_FATAL_FAILURE(readyModule({"n1", "n2"}));
  auto first = waitFor(kWants, "want.n1.m");
  ASSERT_TRUE(first) << child_->Stderr();

  ASSERT_OK(server_->Restart());
  ASSERT_NO_FATAL_FAILURE(bindAdmin());
  ASSERT_OK(have("n1", "ok"));
  auto second = waitFor(kWants, "want.n2.m");
  ASSERT_TRUE(second) << "a change after the restart reaches a want: " << child_->Stderr();
  ASSERT_NO_FATAL_FAILURE(
      expectUnchangedAfterAnotherPass({{"want.n1.m", first->revision}, {"want.n2.m", second->revision}}));
}

// A put a peer asked for is taken further by compare-and-set, one step a
// pass; each step is an event and a log line, and at "wanted" the node's
// want is the put's.
TEST_F(Roads, APutIsTakenFurtherUntilTheWantIsThePuts) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_NO_FATAL_FAILURE(readyModule({"n1"}));
  ASSERT_TRUE(waitFor(kWants, "want.n1.m")) << child_->Stderr();
  const std::string puts = "vorl-delivery-assigner_puts";
  ASSERT_OK_AND_ASSIGN(asked, put(puts, "n1.m",
                                  R"({"v":1,"fp":")" + kFP +
                                      R"(","why":"try it","by":"op","at":"2026-12-26T10:00:00Z","step":"asked"})"));

  auto further = waitFor(puts, "n1.m", R"("step":"wanted")");
  ASSERT_TRUE(further) << (get(puts, "n1.m") ? get(puts, "n1.m")->value : "") << "\n" << child_->Stderr();
  EXPECT_GT(further->revision, asked);
  EXPECT_NE(further->value.find(R"("why":"try it")"), std::string::npos) << further->value;

  auto line = child_->Line(logLine("put n1.m: wanted: ", true));
  ASSERT_TRUE(line) << child_->Stderr();
  EXPECT_TRUE(waitPublished(kEventsStream, "vorl.mod.vorl-delivery-assigner.event.put", R"("step":"wanted")"))
      << child_->Stderr();
  auto want = waitFor(kWants, "want.n1.m", R"("put":true)");
  ASSERT_TRUE(want) << get(kWants, "want.n1.m")->value << "\n" << child_->Stderr();
  EXPECT_NE(want->value.find(R"("words":"put: try it")"), std::string::npos) << want->value;
}

}  // namespace
}  // namespace vorl::tests::bus
