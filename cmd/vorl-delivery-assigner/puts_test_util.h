// A small vorl in the mirror for the tests of the puts and backups passes:
// records written as their peers encode them, a caller that answers as the
// test says, and a passer whose plain writes land in a list.
#pragma once

#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/caller.h"
#include "cmd/vorl-delivery-assigner/passer.h"
#include "cmd/vorl-delivery-assigner/passer_access.h"
#include "cmd/vorl-delivery-assigner/put_acts.h"
#include "sdk/delivery/ask_records.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/keys.h"
#include "sdk/delivery/module.h"
#include "sdk/delivery/put.h"
#include "sdk/delivery/want.h"

namespace vorl::assigner::puttest {

namespace delivery = sdk::delivery;
namespace json = platform::json;
namespace clock = platform::clock;

// Repeats one character 64 times, so fpOf('a') is "src2:" followed by 64 a's, and different
// characters give different fingerprints.
inline std::string fpOf(char c) { return "src2:" + std::string(64, c); }
inline std::string digestOf(char c) { return "sha256:" + std::string(64, c); }

// The passes' clock, the version put and its composition.
inline const clock::Time kNow = clock::Time::Date(2026, 12, 26, 12, 0, 0);
inline const std::string kFP = fpOf('a');
inline const std::string kD = digestOf('d');

// A caller whose answers the test gives; it keeps what it was asked.
class FakeCaller : public Caller {
 public:
  using Answer =
      std::function<Result<json::Raw>(const std::string& node, const std::string& key, const std::string& body)>;

  // Goes through CallOn with an empty node, so one answer serves both kinds of call and tells them
  // apart by node.
  Result<json::Raw> Call(const std::string& key, const json::Raw& body) override { return CallOn("", key, body); }
  Result<json::Raw> CallOn(const std::string& node, const std::string& key, const json::Raw& body) override {
    // The answer is copied under the lock and run after it is released: an answer may then block,
    // or use this caller again, without a deadlock on mu_.
    Answer a;
    {
      std::lock_guard lock(mu_);
      // Kept before the answer runs, so failed calls are listed too. CallOn("n1", "k", ...) with
      // the body {} is kept as "n1 k {}", and Call as "k {}".
      calls_.push_back((node.empty() ? "" : node + " ") + key + " " + body.text);
      a = answer_;
    }
    if (!a) return Fail("nobody answers");
    return a(node, key, body.text);
  }
  Status Emit(std::string_view eventType, const sdk::JSONValue& body) override {
    Result<std::string> text = body.Text();
    std::lock_guard lock(mu_);
    // Listed even when the emit is set to fail, so a test can see the attempt; a body that does
    // not encode leaves its error text in its place.
    emitted_.push_back(std::string(eventType) + " " + (text ? *text : text.error().Text()));
    return emitFails_.empty() ? Status{} : Status(Fail(emitFails_));
  }

  // Holds for calls made from now on; a call that has already copied the earlier answer finishes
  // with it. An empty function makes calls fail again.
  void answer(Answer a) {
    std::lock_guard lock(mu_);
    answer_ = std::move(a);
  }
  // An empty string makes emits succeed again.
  void failEmits(std::string why) {
    std::lock_guard lock(mu_);
    emitFails_ = std::move(why);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<std::string> emitted() const {
    std::lock_guard lock(mu_);
    return emitted_;
  }

 private:
  // Guards the four fields below; mutable so that the const readers can lock it.
  mutable std::mutex mu_;
  Answer answer_;
  std::string emitFails_;
  std::vector<std::string> calls_;
  std::vector<std::string> emitted_;
};

// Counts wakes and lets a test wait for one.
class Wakes {
 public:
  // The function holds a bare pointer to this object, which must outlive whoever may still call
  // it.
  std::function<void()> fn() {
    return [this] {
      std::lock_guard lock(mu_);
      ++n_;
      cv_.notify_all();
    };
  }
  // n is the total since construction, not the number of new wakes: after two wakes waitFor(2)
  // returns at once, and waiting for another takes count() + 1. False means the time ran out
  // first.
  bool waitFor(int n, std::chrono::milliseconds within = std::chrono::seconds(5)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, within, [&] { return n_ >= n; });
  }
  int count() {
    std::lock_guard lock(mu_);
    return n_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;
};

// Log lines, from any task.
class Logs {
 public:
  LogFn fn() {
    return [this](const std::string& line) {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// One plain write the passer made: the bucket, the key and the bytes.
struct Written {
  std::string bucket, key, bytes;
};

// The mirror, a passer over it with a set clock and its writes kept.
class Vorl {
 public:
  // The clock stands still at `now`, so every step of every pass reads the same time.
  explicit Vorl(clock::Time now) : passer_(&kvs_, &world, logs.fn(), {.now = [now] { return now; }}, sink()) {}

  Passer& passer() { return passer_; }
  StepKit& kit() { return PasserAccess::kit(passer_); }
  PutsStep& putsStep() { return PasserAccess::puts(passer_); }
  BackupsStep& backupsStep() { return PasserAccess::backups(passer_); }
  void runPuts() { PasserAccess::runPuts(passer_, Context{}); }
  void runBackups(const Context& ctx = Context{}) { PasserAccess::runBackups(passer_, ctx); }

  // Like the other record helpers below, this stores straight into the mirror, so the record does
  // not appear in writes(). The names are spliced into the JSON unescaped and must hold no quotes
  // or backslashes.
  void assign(const std::string& node, const std::string& module) {
    world.Put(kAssignmentsBucket, node + "/" + module, R"({"node":")" + node + R"(","module":")" + module + R"("})");
  }
  void trunk(const std::string& module, const std::string& fp) {
    world.Put(kModulesBucket, *delivery::ModulesKey(module), R"({"v":1,"fp2":")" + fp + R"("})");
  }
  void build(const std::string& module, const std::string& fp, const std::string& state,
             const std::string& error = "") {
    std::string text = R"({"v":1,"state":")" + state + R"(","by":"builder-1","step":"test")";
    // The optional fields follow the state: a nonempty error adds "error", and only "done" adds a
    // manifest, 64 e's long.
    if (!error.empty()) text += R"(,"error":")" + error + R"(")";
    if (state == "done") text += R"(,"manifest":")" + std::string(64, 'e') + R"(")";
    text += "}";
    world.Put(kBuilderBuildsBucket, *delivery::BuilderBuildKey(module, fp), text);
  }
  void composed(const std::string& node, const std::string& module, const std::string& fp,
                const delivery::ComposedDigest& d) {
    world.Put(kComposedBucket, *delivery::ComposedKey(node, module, fp), *json::Marshal(d));
  }
  void grant(const std::string& module, const std::string& fp, const std::vector<std::string>& accounts = {}) {
    delivery::ControllerGrant g;
    g.V = 1;
    g.Accounts = accounts;
    world.Put(kGrantsBucket, *delivery::ControllerGrantKey(module, fp), *json::Marshal(g));
  }
  // The text is stored as given, so a test can also place a record that does not decode.
  void have(const std::string& node, const std::string& module, const std::string& text) {
    world.Put(kHaveBucket, *delivery::HaveKey(node, module), text);
  }
  void want(const std::string& node, const std::string& module, const delivery::Want& w) {
    Result<std::string> bytes = delivery::EncodeWant(w);
    // ASSERT_TRUE leaves only this helper: on a failed encoding nothing is stored and the test is
    // marked failed, but its body runs on.
    ASSERT_TRUE(bytes) << bytes.error().Text();
    world.Put(kWantsBucket, *delivery::WantKey(node, module), *bytes);
  }
  void ask(const std::string& key, const delivery::AssignerAsk& a) {
    Result<std::string> bytes = delivery::EncodeAssignerAsk(key, a);
    ASSERT_TRUE(bytes) << bytes.error().Text();
    world.Put(kAsksBucket, key, *bytes);
  }
  // The answer counts only when `warrant` fits the ask stored under the same key at the time it is
  // read.
  void answer(const std::string& key, const std::string& option, const std::string& warrant) {
    world.Put(kAnswersBucket, key,
              R"({"v":1,"option":")" + option + R"(","warrant":")" + warrant + R"(","words":"said so"})");
  }
  void put(const std::string& node, const std::string& module, const delivery::Put& p) {
    Result<std::string> bytes = delivery::EncodePut(p);
    ASSERT_TRUE(bytes) << bytes.error().Text();
    world.Put(kPutsBucket, *delivery::PutKey(node, module), *bytes);
  }

  // The plain writes made since the last call.
  std::vector<Written> writes() {
    // Waits for the writes under way, so that they are in the list before it is taken and emptied.
    kit().flush(Context{});
    return std::exchange(writes_, {});
  }

  Mirror world;
  Logs logs;

 private:
  WriteSink sink() {
    return [this](const std::string& bucket, const std::string& key, const std::optional<std::string>& value) {
      // A delete arrives without a value and is listed with the bytes "(deleted)".
      writes_.push_back({bucket, key, value.value_or("(deleted)")});
      // Success lets the kit store the write in the mirror, where later passes read it.
      return Status{};
    };
  }

  // Stays empty, so no bucket is bound and plain writes end in the sink.
  ByName<platform::bus::KeyValue> kvs_;
  std::vector<Written> writes_;
  // Declared last because it points at the mirror, the logs, the buckets and the write list: it is
  // built after them and destroyed before them.
  Passer passer_;
};

// Put acts over a caller the test answers, the passer's own for the
// fixture's life.
struct WithActs {
  explicit WithActs(Vorl& vorl, PutActs::SnapshotFn snapshot = {})
      : v(vorl), acts(Context{}, bus, wakes.fn(), vorl.logs.fn(), std::move(snapshot)) {
    // The passer keeps a bare pointer to these acts, so this object must end before the Vorl it
    // was given.
    PasserAccess::setActs(v.passer(), &acts);
  }
  // Runs before the members are destroyed, so the passer never points at acts that are gone.
  ~WithActs() { PasserAccess::setActs(v.passer(), nullptr); }
  // A copy's end would take the acts away from the passer while the first object still lives.
  WithActs(const WithActs&) = delete;
  WithActs& operator=(const WithActs&) = delete;

  Vorl& v;
  FakeCaller bus;
  Wakes wakes;
  // Last, since it uses the caller and the wakes: both exist before it and outlive it.
  PutActs acts;
};

}  // namespace vorl::assigner::puttest
