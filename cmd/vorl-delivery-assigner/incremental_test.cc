// A passer that decodes only what changed and decides only the modules
// whose facts changed must do exactly what one that recomputes everything
// does. Two twins, each a mirror and a passer, hear the same random peer
// changes to every bucket the rules read; after every pass their writes,
// conditions and log lines must be the same, and every key a decision read
// straight from the mirror must be one the views route to the module
// decided.
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/passer.h"
#include "platform/fmt/fmt.h"
#include "sdk/asks/condition.h"
#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/ask_records.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/keys.h"
#include "sdk/delivery/put.h"

namespace vorl::assigner {
namespace {

namespace delivery = sdk::delivery;
using platform::fmt::Sprintf;

std::string fpOf(char c) { return "src2:" + std::string(64, c); }
std::string digestOf(char c) { return "sha256:" + std::string(64, c); }

// The manifests the indexer holds: one offers a provision, one requires
// it, one does neither. A fourth digest is never there.
struct Shelf {
  std::string digest;
  std::string module;
  std::string json;
};
const std::vector<Shelf>& shelf() {
  static const std::vector<Shelf> s = {
      {std::string(64, '1'), "p", R"({"module":"p","provides":["http-site"]})"},
      {std::string(64, '2'), "c", R"({"module":"c","requires":["http-site"]})"},
      {std::string(64, '3'), "x", R"({"module":"x"})"},
  };
  return s;
}
const std::string kMissingDigest(64, '9');

class Twin {
 public:
  explicit Twin(bool recompute) : p(&buckets, &world, log(), config(recompute), sink()) {
    for (const Shelf& m : shelf()) {
      std::string quoted;
      for (char ch : m.json) {
        if (ch == '"' || ch == '\\') quoted += '\\';
        quoted += ch;
      }
      const std::string record = R"({"v":1,"module":")" + m.module + R"(","manifest":")" + quoted + R"("})";
      Getter get = [&record](const Context&, const std::string&) -> Result<std::string> { return record; };
      (void)world.Manifest(Context{}, get, m.digest);
    }
  }

  void pass() {
    p.Pass(Context{});
    at = at.Add(platform::clock::Second);
    if (!unrouted.empty()) ADD_FAILURE() << "a decision read a key the views do not route to it: " << unrouted.front();
    unrouted.clear();
  }

  Mirror world;
  ByName<platform::bus::KeyValue> buckets;
  // Every write, condition and log line, in order.
  std::vector<std::string> out;
  std::set<std::string> failing;
  bool sayFails = false;
  // The keys decisions read that the views do not route to the module.
  std::vector<std::string> unrouted;
  // Run after every write the bus takes: a watcher storing a peer's change
  // while the pass is under way.
  std::function<void()> during;
  platform::clock::Time at = platform::clock::Time::Date(2026, 5, 1, 12, 0, 0);
  Passer p;

 private:
  PassConfig config(bool recompute) {
    return {.say = [this](const sdk::asks::Condition& c) -> Status {
              if (sayFails) return Fail("the operator channel is away");
              Result<std::string> bytes = sdk::asks::EncodeCondition(c);
              out.push_back("said " + (bytes ? *bytes : bytes.error().Text()));
              return Ok();
            },
            .now = [this] { return at; },
            .recompute = recompute,
            .onDecisionRead =
                [this](std::string_view module, std::string_view bucket, std::string_view key) {
                  const Route r = RouteOf(bucket, key);
                  if (r.direct && (r.to == Route::To::every || (r.to == Route::To::module && r.name == module))) return;
                  unrouted.push_back(std::string(module) + " read " + std::string(bucket) + " " + std::string(key));
                }};
  }
  LogFn log() {
    return [this](const std::string& line) { out.push_back("log " + line); };
  }
  WriteSink sink() {
    return
        [this](const std::string& bucket, const std::string& key, const std::optional<std::string>& value) -> Status {
          if (failing.contains(key)) return Fail("the bus refused it");
          out.push_back((value ? "put " : "delete ") + bucket + " " + key + " " + value.value_or(""));
          if (during) during();
          return Ok();
        };
  }
};

// Random peer changes over a few nodes and modules, stored into both twins.
class Peers {
 public:
  Peers(uint32_t seed, Twin& a, Twin& b) : rnd_(seed), a_(a), b_(b) {}

  // The provider and its requirer ready to be wanted on a few nodes, so
  // that what the provider's nodes report moves the requirer's wants; and
  // as many more of the shelf's modules as asked.
  void ready(size_t more = 0) {
    const std::string fp = fpOf('a');
    for (size_t i = 0; i < 2 + more; ++i) {
      const std::string& m = kModules[i];
      store(kModulesBucket, *delivery::ModulesKey(m),
            R"({"v":1,"fp2":")" + fp + R"(","repository":"dalme/x","commit":"c","manifest":")" + shelf()[i].digest +
                R"("})");
      store(kBuilderBuildsBucket, *delivery::BuilderBuildKey(m, fp),
            R"({"v":1,"state":"done","by":"builder-1","step":"test","manifest":")" + std::string(64, 'e') + R"("})");
      store(kGrantsBucket, *delivery::ControllerGrantKey(m, fp), R"({"v":1})");
      for (size_t n = i; n < 3 + i; ++n) {
        const std::string& node = kNodes[n];
        store(kAssignmentsBucket, node + "-" + m, R"({"node":")" + node + R"(","module":")" + m + R"("})");
        store(kPresenceBucket, *delivery::PresenceNodeKey(node), std::string(R"({"v":1,"online":true})"));
        store(kComposedBucket, *delivery::ComposedKey(node, m, fp),
              R"({"v":1,"digest":")" + digestOf('c') + R"(","judgement":"neither"})");
      }
    }
  }

  void change() {
    switch (pick(15)) {
      case 0: return trunk();
      case 1:
      case 2: return assignment();
      case 3: return presence();
      case 4:
      case 5: return have();
      case 6: return built();
      case 7: return grant();
      case 8: return composed();
      case 9: return answer();
      case 10: return put();
      case 11: return nodeComposed();
      case 12: return trouble();
      case 13: return own();
      default: return forget();
    }
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rnd_); }
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }
  const std::string& node() { return kNodes[pick(kNodes.size())]; }
  const std::string& module() { return kModules[pick(kModules.size())]; }
  std::string fp() { return fpOf(pick(2) == 0 ? 'a' : 'b'); }

  void store(std::string_view bucket, const std::string& key, std::optional<std::string> value) {
    a_.world.Put(bucket, key, value);
    b_.world.Put(bucket, key, std::move(value));
  }
  // A value, a record that does not decode, or the key deleted.
  std::optional<std::string> maybe(std::string value) {
    const size_t r = pick(10);
    if (r == 0) return std::nullopt;
    if (r == 1) return std::string("{not json");
    return value;
  }

  void trunk() {
    const std::string m = module();
    std::string rec = R"({"v":1,"fp2":")" + fp() + R"(","repository":"dalme/x","commit":"c")";
    // The provider and its requirer mostly keep their own manifests.
    size_t which = pick(shelf().size() + 2);
    if (chance(70) && m == "p") which = 0;
    if (chance(70) && m == "c") which = 1;
    if (which < shelf().size()) rec += R"(,"manifest":")" + shelf()[which].digest + R"(")";
    if (which == shelf().size()) rec += R"(,"manifest":")" + kMissingDigest + R"(")";
    store(kModulesBucket, *delivery::ModulesKey(m), maybe(rec + "}"));
  }
  void assignment() {
    const std::string n = node(), m = module();
    // A second key for the same pair now and then: two assignments of one
    // module to one node.
    const std::string key = (chance(15) ? "again-" : "") + n + "-" + m;
    std::string rec = R"({"node":")" + n + R"(","module":")" + m + R"(")";
    if (chance(15)) rec += R"(,"state":"ended")";
    store(kAssignmentsBucket, key, maybe(rec + "}"));
  }
  void presence() {
    store(kPresenceBucket, *delivery::PresenceNodeKey(node()),
          maybe(std::string(R"({"v":1,"online":)") + (chance(75) ? "true" : "false") + "}"));
  }
  // Now and then a fingerprint never seen before, and a build id new every
  // time: the views let a text go with its last record and give its id to
  // the next new one.
  void have() {
    static const std::vector<std::string> healths = {"ok", "ok", "failed"};
    static const std::vector<std::string> phases = {"running", "running", "held", "failed", "removed"};
    const std::string ran = chance(25) ? "src2:fresh" + std::to_string(++fresh_) : fp();
    std::string rec = R"({"v":1,"fp":")" + ran + R"(","build":"b)" + std::to_string(++fresh_) + R"(","phase":")" +
                      phases[pick(phases.size())] + R"(","health":")" + healths[pick(healths.size())] +
                      R"(","detail":"d)" + std::to_string(pick(3)) + R"("})";
    store(kHaveBucket, *delivery::HaveKey(node(), module()), maybe(rec));
  }
  void built() {
    static const std::vector<std::string> states = {"done", "done", "building"};
    store(kBuilderBuildsBucket, *delivery::BuilderBuildKey(module(), fp()),
          maybe(R"({"v":1,"state":")" + states[pick(states.size())] +
                R"(","by":"builder-1","step":"test","manifest":")" + std::string(64, 'e') + R"("})"));
  }
  void grant() {
    const std::string m = module();
    std::string rec = R"({"v":1})";
    if (chance(30)) rec = R"({"v":1,"accounts":[")" + node() + "." + m + R"("]})";
    store(kGrantsBucket, *delivery::ControllerGrantKey(m, fp()), maybe(rec));
  }
  void composed() {
    static const std::vector<std::string> judgements = {"neither", "neither", "changed", "unchanged"};
    const std::string m = module();
    std::string rec = R"({"v":1,"digest":")" + digestOf(static_cast<char>('c' + pick(3))) + R"(","judgement":")" +
                      judgements[pick(judgements.size())] + R"(")";
    if (chance(20)) rec += R"(,"policy":"record")";
    store(kComposedBucket, *delivery::ComposedKey(node(), m, fp()), maybe(rec + "}"));
  }
  void nodeComposed() {
    store(kComposedBucket, node() + ".node",
          maybe(R"({"v":1,"digest":")" + digestOf(static_cast<char>('c' + pick(3))) + R"(","judgement":"neither"})"));
  }
  // The operator answers one of the asks the assigner wrote, or an ask
  // under another id.
  void answer() {
    std::vector<Mirror::Held> asks = a_.world.Walk(kAsksBucket);
    if (asks.empty()) return;
    const Mirror::Held& one = asks[pick(asks.size())];
    Result<delivery::AssignerAsk> ask = delivery::DecodeAssignerAsk(one.key, *one.value);
    const std::string id = ask && chance(85) ? ask->Ask.ID : "someone-else";
    static const std::vector<std::string> options = {"release", "keep", "restore", "yes", "again", "skip"};
    store(kAnswersBucket, std::string(one.key),
          maybe(R"({"v":1,"option":")" + options[pick(options.size())] + R"(","warrant":")" + id +
                R"(@op","words":"ok"})"));
  }
  void put() {
    static const std::vector<std::string> steps = {"wanted", "holding", "asked", "done"};
    delivery::Put p;
    p.V = 1;
    p.FP = fp();
    p.Why = "to try";
    p.At = platform::clock::Time::Date(2026, 4, 1, 9, 0, 0);
    p.Step = steps[pick(steps.size())];
    p.Composed = digestOf('c');
    Result<std::string> bytes = delivery::EncodePut(p);
    store(kPutsBucket, *delivery::PutKey(node(), module()), maybe(bytes ? *bytes : std::string("{}")));
  }
  // The bus refuses a write or the operator channel goes away for a while.
  void trouble() {
    if (chance(50)) {
      const bool fails = chance(50);
      a_.sayFails = b_.sayFails = fails;
      return;
    }
    std::set<std::string> failing;
    if (chance(60)) failing.insert(*delivery::WantKey(node(), module()));
    if (chance(40)) failing.insert(*delivery::WantNodeKey(node()));
    a_.failing = b_.failing = failing;
  }
  // Another writer stores a record in one of the assigner's own buckets: a
  // want, a held record, or an ask asked again.
  void own() {
    switch (pick(3)) {
      case 0:
        return store(kWantsBucket, *delivery::WantKey(node(), module()),
                     maybe(R"({"v":1,"fp":")" + fp() + R"(","composed":")" + digestOf('c') + R"("})"));
      case 1:
        return store(kWantsBucket, *delivery::HeldKey(module(), fp()),
                     maybe(R"({"v":1,"node":")" + node() + R"(","words":"held by another"})"));
      default: {
        std::vector<Mirror::Held> asks = a_.world.Walk(kAsksBucket);
        if (asks.empty()) return;
        const Mirror::Held& one = asks[pick(asks.size())];
        Result<delivery::AssignerAsk> ask = delivery::DecodeAssignerAsk(one.key, *one.value);
        if (!ask) return;
        ask->Asking = std::max<int64_t>(ask->Asking, 1) + 1;
        ask->Ask.ID = delivery::AskingID(one.key, ask->Asking);
        Result<std::string> bytes = delivery::EncodeAssignerAsk(one.key, *ask);
        return store(kAsksBucket, std::string(one.key), maybe(bytes ? *bytes : std::string("{}")));
      }
    }
  }
  // Another writer takes away one of the assigner's own keys.
  void forget() {
    for (std::string_view bucket : {kWantsBucket, kAsksBucket}) {
      std::vector<Mirror::Held> own = a_.world.Walk(bucket);
      if (own.empty() || chance(50)) continue;
      store(bucket, std::string(own[pick(own.size())].key), std::nullopt);
    }
  }

  const std::vector<std::string> kNodes = {"n1", "n2", "n3", "n4", "n5"};
  const std::vector<std::string> kModules = {"p", "c", "x", "y"};
  std::mt19937 rnd_;
  unsigned fresh_ = 0;
  Twin& a_;
  Twin& b_;
};

TEST(IncrementalPass, DoesWhatRecomputingDoes) {
  size_t passes = 0, busy = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Twin fresh(true), kept(false);
    Peers peers(seed, fresh, kept);
    if (seed % 2 == 0) peers.ready();
    for (int i = 0; i < (seed % 2 == 0 ? 20 : 60); ++i) peers.change();
    for (int round = 0; round < 40; ++round) {
      fresh.out.clear();
      kept.out.clear();
      fresh.pass();
      kept.pass();
      ++passes;
      if (!fresh.out.empty()) ++busy;
      ASSERT_EQ(fresh.out, kept.out) << "seed " << seed << ", pass " << round;
      const size_t changes = round % 5 == 4 ? 0 : 1 + round % 3;
      for (size_t i = 0; i < changes; ++i) peers.change();
    }
  }
  // The random vorls keep the passes busy: most passes write, say or log.
  EXPECT_GT(busy, passes / 2);
}

// Peers' changes that land while a pass is under way, between one write
// and the next, are decided at the next pass as a recomputing passer
// decides them. Each twin hears its own copy of the same changes at the
// same write of the pass: one change after every write.
TEST(IncrementalPass, ChangesDuringAPassAreNotLost) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    Twin fresh(true), kept(false);
    Peers peers(seed, fresh, kept);
    Peers freshWatcher(seed + 1000, fresh, fresh), keptWatcher(seed + 1000, kept, kept);
    fresh.during = [&] { freshWatcher.change(); };
    kept.during = [&] { keptWatcher.change(); };
    peers.ready();
    for (int i = 0; i < 20; ++i) peers.change();
    for (int round = 0; round < 30; ++round) {
      fresh.out.clear();
      kept.out.clear();
      fresh.pass();
      kept.pass();
      ASSERT_EQ(fresh.out, kept.out) << "seed " << seed << ", pass " << round;
      peers.change();
    }
  }
}

// A peer takes the held record and the hold ask away while the wants step
// is under way, after a module decided before the held one wrote: the held
// module reads the mirror as it is when decided, so both passers hold it
// again in that very pass, not one of them a pass later.
TEST(IncrementalPass, AHoldTakenAwayDuringThePassIsTakenAgainInIt) {
  Twin fresh(true), kept(false);
  Peers peers(1, fresh, kept);
  peers.ready(1);
  auto store = [&](std::string_view bucket, const std::string& key, const std::optional<std::string>& value) {
    fresh.world.Put(bucket, key, value);
    kept.world.Put(bucket, key, value);
  };
  auto holds = [](const std::vector<std::string>& out) {
    return std::ranges::count_if(out, [](const std::string& line) {
      return line.starts_with("put vorl-delivery-assigner_wants held.x.") ||
             line.starts_with("put vorl-delivery-assigner_asks hold.x.");
    });
  };
  auto pass = [&] {
    fresh.out.clear();
    kept.out.clear();
    fresh.pass();
    kept.pass();
  };
  const std::string fp = fpOf('a');
  pass();
  ASSERT_TRUE(kept.world.Has(kWantsBucket, *delivery::WantKey("n1", "p")));
  // x fails its health check on n3: x is held at its fingerprint.
  store(kHaveBucket, *delivery::HaveKey("n3", "x"),
        R"({"v":1,"fp":")" + fp + R"(","phase":"running","health":"failed","detail":"d"})");
  pass();
  ASSERT_EQ(fresh.out, kept.out);
  ASSERT_EQ(holds(kept.out), 2);
  // The echoes of those writes are read, and x stands as decided.
  pass();
  ASSERT_EQ(fresh.out, kept.out);
  ASSERT_EQ(holds(kept.out), 0);

  // Another writer takes p's want away, so p, decided before x, writes it
  // again; that write lets the peer in.
  store(kWantsBucket, *delivery::WantKey("n1", "p"), std::nullopt);
  for (Twin* t : {&fresh, &kept}) {
    t->during = [t, &fp, once = true]() mutable {
      if (!std::exchange(once, false)) return;
      t->world.Put(kWantsBucket, *delivery::HeldKey("x", fp), std::nullopt);
      t->world.Put(kAsksBucket, *delivery::HoldAskKey("x", fp), std::nullopt);
    };
  }
  pass();
  EXPECT_EQ(fresh.out, kept.out);
  EXPECT_EQ(holds(kept.out), 2);
  EXPECT_TRUE(kept.world.Has(kWantsBucket, *delivery::HeldKey("x", fp)));
  EXPECT_TRUE(kept.world.Has(kAsksBucket, *delivery::HoldAskKey("x", fp)));
}

}  // namespace
}  // namespace vorl::assigner
