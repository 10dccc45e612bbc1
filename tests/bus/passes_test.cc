// The wants step against a real nats-server holding the assigner's buckets
// under their own names: the want lands in the wants bucket, the manifest is
// read from the indexer's bucket, and the pass after writes nothing.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "cmd/vorl-delivery-assigner/mirror.h"
#include "cmd/vorl-delivery-assigner/passer.h"
#include "cmd/vorl-delivery-assigner/passer_access.h"
#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/ask_records.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/keys.h"
#include "sdk/delivery/want.h"
#include "tests/bus/assertions.h"
#include "tests/bus/server.h"

namespace vorl::tests::bus {
namespace {

using assigner::ByName;
using assigner::Mirror;
using assigner::Passer;
using assigner::PasserAccess;
using pbus::Context;

// Each name here is both a key of the map the passer writes through and the bucket name the mirror
// files records under. The tests repeat these strings literally, so a renamed entry has to change
// in `ready` and in the lookups too; `at` throws on a name that is not bound.
const std::vector<std::string> kBuckets = {
    "vorl-controller_assignments",
    "vorl-controller_builds",
    "vorl-controller_grants",
    "vorl-controller_composed",
    "vorl-delivery-teller_answers",
    "vorl-delivery-builder_builds",
    "vorl-delivery-indexer_candidates",
    "vorl-delivery-indexer_manifests",
    "vorl-delivery-indexer_modules",
    "vorl-delivery-watchman_presence",
    "node-engine_have",
    "vorl-build-go_steps",
    "vorl-delivery-assigner_asks",
    "vorl-delivery-assigner_compositions",
    "vorl-delivery-assigner_differences",
    "vorl-delivery-assigner_puts",
    "vorl-delivery-assigner_wants",
};

// The buckets outlive each test while the mirror is made anew in each, so records left by one test
// are still on the server for the next. The tests stay apart by using their own modules (m, h, r)
// and fingerprints; a new test needs its own as well.
class Passes : public ::testing::Test {
 protected:
  // The buckets have fixed names, so the binary makes them once.
  static void SetUpTestSuite() {
    for (const std::string& name : kBuckets) {
      // Only the have bucket is made with a history of 10 revisions; the others keep the newest
      // value alone.
      Result<pbus::KeyValue> kv = Shared().CreateBucket(name, name == "node-engine_have" ? 10 : 1);
      // A failed assertion returns from the setup here, before the result is dereferenced, and
      // leaves the remaining names unbound.
      ASSERT_TRUE(kv) << kv.error().Text();
      buckets().insert_or_assign(name, *kv);
    }
  }
  // The suite setup is static and cannot reach a fixture's members, so the map lives in a
  // function-local static, built on first use and shared by every test of the suite.
  static ByName<pbus::KeyValue>& buckets() {
    static ByName<pbus::KeyValue> bound;
    return bound;
  }
  ByName<pbus::KeyValue>* buckets_ = &buckets();
};

std::string manifestRecord() {
  // The inner manifest is itself JSON carried as a string, hence the backslashes, which the raw
  // literal keeps as they are.
  return R"({"v":1,"module":"m","manifest":"{\"module\":\"m\",\"provides\":[\"http-site\"]}"})";
}

// The mirror as the watches would have filled it: module `module` at fp,
// ready to be wanted on n1.
void ready(Mirror& w, const std::string& module, const std::string& fp, const std::string& manifest,
           const std::string& digest) {
  // The records must agree with each other: the module and build records name the same manifest,
  // and the build, grant and composed keys are all derived from the same fp.
  w.Put("vorl-delivery-indexer_modules", module,
        R"({"v":1,"fp2":")" + fp + R"(","manifest":")" + manifest + R"(","repository":"dalme/x","commit":"c"})");
  w.Put("vorl-controller_assignments", "a-" + module, R"({"node":"n1","module":")" + module + R"("})");
  w.Put("vorl-delivery-watchman_presence", "n1", std::string(R"({"v":1,"online":true})"));
  // The key helpers' results are dereferenced unchecked, so fp must have a form they accept; the
  // tests pass "src2:" and 64 hex digits.
  w.Put("vorl-delivery-builder_builds", *sdk::delivery::BuilderBuildKey(module, fp),
        R"({"v":1,"state":"done","by":"builder-1","step":"test","manifest":")" + manifest + R"("})");
  w.Put("vorl-controller_grants", *sdk::delivery::ControllerGrantKey(module, fp), std::string(R"({"v":1})"));
  // This digest is what the want later carries as its "composed" value.
  w.Put("vorl-controller_composed", *sdk::delivery::ComposedKey("n1", module, fp),
        R"({"v":1,"digest":")" + digest + R"(","judgement":"neither"})");
}

TEST_F(Passes, TheWantIsOnTheBusAndThePassAfterWritesNothing) {
  Context ctx;
  const std::string fp = "src2:" + std::string(64, 'a');
  const std::string digest = "sha256:" + std::string(64, 'd');
  const std::string manifest(64, 'c');
  // The manifest goes to the server alone and not into the mirror, so the step has to fetch it
  // from there.
  ASSERT_OK(buckets_->at("vorl-delivery-indexer_manifests").Put(ctx, manifest, manifestRecord()));

  Mirror w;
  ready(w, "m", fp, manifest, digest);

  std::vector<std::string> logs;
  Passer p(buckets_, &w, [&logs](const std::string& line) { logs.push_back(line); });
  PasserAccess::runWants(p, ctx);
  // Writes may still be under way when the step returns; the flush waits for them, so it must come
  // before any read of the bucket.
  PasserAccess::kit(p).flush(ctx);
  for (const std::string& line : logs) {
    EXPECT_EQ(line.find("could not"), std::string::npos) << line;
  }

  const pbus::KeyValue& wants = buckets_->at("vorl-delivery-assigner_wants");
  ASSERT_OK_AND_ASSIGN(first, wants.Get(ctx, "want.n1.m"));
  EXPECT_EQ(first.value, R"({"v":1,"fp":")" + fp + R"(","composed":")" + digest + R"("})");
  // No watch feeds this mirror, so the value can only have come from the write itself.
  ASSERT_NE(w.Value("vorl-delivery-assigner_wants", "want.n1.m"), nullptr) << "the write is in the mirror";
  EXPECT_NE(w.Manifest(ctx, {}, manifest).manifest, nullptr) << "the manifest was read from the bus and cached";

  PasserAccess::runWants(p, ctx);
  PasserAccess::kit(p).flush(ctx);
  ASSERT_OK_AND_ASSIGN(second, wants.Get(ctx, "want.n1.m"));
  // Comparing revisions is stricter than comparing values: rewriting identical bytes would still
  // raise the revision.
  EXPECT_EQ(second.revision, first.revision) << "the pass after writes nothing";
}

TEST_F(Passes, AHoldIsStoredOnTheBusAndItsLiftTakesItAway) {
  Context ctx;
  const std::string fp = "src2:" + std::string(64, 'b');
  // Both keys end in the fingerprint without its "src2:" prefix. The held record lies in the wants
  // bucket and the ask in the asks bucket.
  const std::string heldKey = "held.h." + std::string(64, 'b'), askKey = "hold.h." + std::string(64, 'b');
  Mirror w;
  ready(w, "h", fp, std::string(64, 'c'), "sha256:" + std::string(64, 'e'));
  const std::string have = "n1.h";
  // Each call overwrites the same mirror key, standing in for a newer report heard from the node;
  // nothing is written to the server.
  auto report = [&](std::string_view health) {
    w.Put("node-engine_have", have,
          R"({"v":1,"fp":")" + fp + R"(","phase":"running","health":")" + std::string(health) + R"("})");
  };
  std::vector<std::string> logs;
  Passer p(buckets_, &w, [&logs](const std::string& line) { logs.push_back(line); });
  report("failed");
  PasserAccess::runWants(p, ctx);
  PasserAccess::kit(p).flush(ctx);
  const pbus::KeyValue& wants = buckets_->at("vorl-delivery-assigner_wants");
  const pbus::KeyValue& asks = buckets_->at("vorl-delivery-assigner_asks");
  ASSERT_OK_AND_ASSIGN(held, wants.Get(ctx, heldKey));
  EXPECT_NE(held.value.find(R"("node":"n1")"), std::string::npos) << held.value;
  ASSERT_OK_AND_ASSIGN(ask, asks.Get(ctx, askKey));
  // The headline shortens the fingerprint to its first 12 digits, so 64 b's show as 12.
  EXPECT_NE(ask.value.find(R"("headline":"h is held at bbbbbbbbbbbb")"), std::string::npos) << ask.value;

  // The fingerprint stays the same and only the health changes, so it is the recovery that lifts
  // the hold.
  report("ok");
  PasserAccess::runWants(p, ctx);
  PasserAccess::kit(p).flush(ctx);
  EXPECT_FALSE(wants.Get(ctx, heldKey)) << "the held record is taken away";
  EXPECT_FALSE(asks.Get(ctx, askKey)) << "the hold ask is taken away";
  EXPECT_FALSE(w.Has("vorl-delivery-assigner_wants", heldKey));
  for (const std::string& line : logs) {
    EXPECT_EQ(line.find("could not"), std::string::npos) << line;
  }
}

// The writes of a step are still under way when a later part of the same
// step reads what it wrote: the restore ask of the pass that made the hold
// must still carry the words of the held record written just before it.
TEST_F(Passes, ARestoreAskOfThePassThatHeldCarriesTheHeldRecordsWords) {
  Context ctx;
  const std::string fp = "src2:" + std::string(64, '7'), old = "src2:" + std::string(64, '8');
  const std::string manifest(64, '9');
  ASSERT_OK(buckets_->at("vorl-delivery-indexer_manifests")
                .Put(ctx, manifest,
                     R"({"v":1,"module":"r","manifest":"{\"module\":\"r\",\"data\":{\"own\":[{\"id\":\"db\",)"
                     R"(\"path\":\"${dir:data}/db\",\"class\":\"rebuildable\"}]}}"})"));
  Mirror w;
  ready(w, "r", fp, manifest, "sha256:" + std::string(64, 'd'));
  // A second composed record, under the old fingerprint, gives the node an earlier composition
  // besides the one `ready` made.
  w.Put("vorl-controller_composed", *sdk::delivery::ComposedKey("n1", "r", old),
        R"({"v":1,"digest":"sha256:)" + std::string(64, 'c') + R"(","judgement":"neither"})");
  // Unlike the report in the hold test, this one also takes the fingerprint, since the node moves
  // from old to fp. The detail is sent with every report, healthy or not.
  auto report = [&](const std::string& at, std::string_view health) {
    w.Put("node-engine_have", "n1.r",
          R"({"v":1,"fp":")" + at + R"(","phase":"running","health":")" + std::string(health) +
              R"(","detail":"disk full"})");
  };
  std::vector<std::string> logs;
  Passer p(buckets_, &w, [&logs](const std::string& line) { logs.push_back(line); });
  // The first pass sees the node healthy at old; the same mirror and passer then go on to the pass
  // where fp fails.
  report(old, "ok");
  PasserAccess::runWants(p, ctx);
  PasserAccess::kit(p).flush(ctx);
  report(fp, "failed");
  // Nothing is flushed between the held record and the restore ask, as both are made inside this
  // one call. A flush in between would hide the case under test.
  PasserAccess::runWants(p, ctx);
  PasserAccess::kit(p).flush(ctx);
  for (const std::string& line : logs) {
    EXPECT_EQ(line.find("could not"), std::string::npos) << line;
  }

  ASSERT_OK_AND_ASSIGN(heldEntry,
                       buckets_->at("vorl-delivery-assigner_wants").Get(ctx, "held.r." + std::string(64, '7')));
  Result<sdk::delivery::Held> held = sdk::delivery::DecodeHeld(heldEntry.value);
  ASSERT_TRUE(held) << held.error().Text();
  // This must hold before the explanation is checked: it proves the words carry the node's detail,
  // whereas empty words would reduce the later search to bare punctuation.
  ASSERT_TRUE(held->Words.ends_with(": disk full")) << held->Words;
  const std::string restoreKey = *sdk::delivery::RestoreAskKey("n1", "r", fp);
  ASSERT_OK_AND_ASSIGN(askEntry, buckets_->at("vorl-delivery-assigner_asks").Get(ctx, restoreKey));
  Result<sdk::delivery::AssignerAsk> ask = sdk::delivery::DecodeAssignerAsk(restoreKey, askEntry.value);
  ASSERT_TRUE(ask) << ask.error().Text();
  // The words must appear whole, between a colon and a full stop, so a shortened or reworded copy
  // does not pass.
  EXPECT_NE(ask->Ask.Explanation.find(": " + held->Words + ". "), std::string::npos) << ask->Ask.Explanation;
}

}  // namespace
}  // namespace vorl::tests::bus
