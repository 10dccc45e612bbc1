// The mirror: stored values and their counts, the healthy history of have
// records, the manifest cache by digest and the open assignments.
#include "cmd/vorl-delivery-assigner/mirror.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/vorl-delivery-assigner/buckets.h"

namespace vorl::assigner {
namespace {

// Builds a have record with the fields healthyFingerprint tests. Values are pasted in unescaped,
// so they must not hold quotes or backslashes.
std::string have(std::string_view fp, std::string_view phase, std::string_view health) {
  return R"({"v":1,"fp":")" + std::string(fp) + R"(","phase":")" + std::string(phase) + R"(","health":")" +
         std::string(health) + R"("})";
}

// Follows the journal from off to on, then through the three forms of Drain, each of which must
// leave alone what it does not name.
TEST(Mirror, DrainGivesEachChangedKeyOnceAndStartsAfresh) {
  using Keys = std::vector<std::string_view>;
  Mirror w;
  w.Put("b", "before", std::string("one"));
  // The journal is still off, so this delete makes no slot. The same delete further down, with the
  // journal on, does make one.
  w.Put("c", "never", std::nullopt);
  const Mirror::Journal start = w.Drain({"b"});
  EXPECT_TRUE(start.all) << "the first drain, of whatever buckets, names everything";
  EXPECT_TRUE(start.keys.empty());

  // Two stores and a delete of one key set its journal flag once, so the drain lists k a single
  // time.
  w.Put("b", "k", std::string("one"));
  w.Put("b", "k", std::string("two"));
  w.Put("b", "k", std::nullopt);
  w.Put("c", "never", std::nullopt);
  // Stored after never but expected before it, since a drain sorts each bucket's keys.
  w.Put("c", "j", std::string("x"));
  const Mirror::Journal first = w.Drain();
  EXPECT_FALSE(first.all);
  ASSERT_EQ(first.keys.size(), 2u);
  EXPECT_EQ(first.keys.at("b"), Keys{"k"});
  EXPECT_EQ(first.keys.at("c"), (Keys{"j", "never"})) << "a delete is a change, even of a key never stored";
  EXPECT_TRUE(w.Drain().empty());
  EXPECT_EQ(w.Read("c").size(), 1u) << "a deleted key never stored is not read";

  w.Put("c", "j", std::string("y"));
  w.Put("d", "x.node", std::string("1"));
  w.Put("d", "y.web", std::string("2"));
  w.Put("d", "z.node", std::string("3"));
  EXPECT_EQ(w.Drain("d", ".node").keys.at("d"), (Keys{"x.node", "z.node"}));
  // No key was ever put in e, so the drain passes over it, and the changes in d stay.
  EXPECT_EQ(w.Drain({"c", "e"}).keys.at("c"), Keys{"j"});
  const Mirror::Journal rest = w.Drain();
  ASSERT_EQ(rest.keys.size(), 1u) << "each drain takes only what it names";
  EXPECT_EQ(rest.keys.at("d"), Keys{"y.web"});
  // The suffix drain cleared this slot's flag; had it not, this store would go unlisted.
  w.Put("d", "x.node", std::string("4"));
  EXPECT_EQ(w.Drain().keys.at("d"), Keys{"x.node"}) << "a drained key is journaled again when it changes";
}

// One Seen is carried through the whole test, so each look depends on the marks left by the one
// before.
TEST(Mirror, SinceGivesWhatWasStoredSinceTheLastLookAndLeavesItForTheDrain) {
  using Keys = std::vector<std::string_view>;
  Mirror w;
  Mirror::Seen seen;
  w.Put("b", "early", std::string("one"));
  // Both counts are 0 here, so Since returns on the atomic read, and seen keeps its initial drains
  // mark.
  EXPECT_TRUE(w.Since(seen).empty()) << "before the first drain nothing is journaled";
  (void)w.Drain();

  w.Put("b", "k", std::string("one"));
  // A delete of an unknown key counts as a change here, because the drain above turned the journal
  // on.
  w.Put("c", "j", std::nullopt);
  const Mirror::Journal first = w.Since(seen);
  ASSERT_EQ(first.keys.size(), 2u);
  EXPECT_EQ(first.keys.at("b"), Keys{"k"});
  EXPECT_EQ(first.keys.at("c"), Keys{"j"});
  EXPECT_TRUE(w.Since(seen).empty());

  // k is still flagged from its first store, so the journal's count does not move and the next
  // look ends early.
  w.Put("b", "k", std::string("two"));
  EXPECT_TRUE(w.Since(seen).empty()) << "a key stored again before a drain is not given again";
  w.Put("b", "a", std::string("x"));
  // The list for b is now k, a and the mark stands at 1, so only a is new.
  EXPECT_EQ(w.Since(seen).keys.at("b"), Keys{"a"});

  w.Put("d", "x.node", std::string("1"));
  w.Put("d", "y.web", std::string("2"));
  EXPECT_EQ(w.Drain("d", ".node").keys.at("d"), Keys{"x.node"});
  // This store moves the count, so the next look takes the lock and sees that a drain took place.
  // Its marks restart, and it gives b, c, d and e: four buckets, with k, a and j given a second
  // time.
  w.Put("e", "z", std::string("3"));
  const Mirror::Journal afterDrain = w.Since(seen);
  EXPECT_EQ(afterDrain.keys.size(), 4u) << "after a drain every change the journal holds is given";
  EXPECT_EQ(afterDrain.keys.at("d"), Keys{"y.web"});

  const Mirror::Journal all = w.Drain();
  ASSERT_EQ(all.keys.size(), 4u) << "what Since gave stays for the drain";
  EXPECT_EQ(all.keys.at("b"), (Keys{"a", "k"}));
  // The drain emptied the lists but the count has not moved since the last look, so there is
  // nothing to give.
  EXPECT_TRUE(w.Since(seen).empty());
}

// No drain happens in this test, so the journal stays off throughout and deletes of unknown keys
// leave no slot.
TEST(Mirror, PutStoresRemovesAndCountsWithoutCountingDeletes) {
  Mirror w;
  w.Put("b", "k", std::string("one"));
  w.Put("b", "k", std::string("two"));
  w.Put("b", "empty", std::string());
  EXPECT_EQ(*w.Value("b", "k"), "two");
  EXPECT_TRUE(w.Has("b", "empty")) << "an empty but present value is stored";
  EXPECT_EQ(w.Changed("b", "k"), 2u);

  // The handle shares ownership of the old string. The delete drops the mirror's own reference, so
  // the text read through before must survive it.
  Bytes before = w.Value("b", "k");
  w.Put("b", "k", std::nullopt);
  EXPECT_FALSE(w.Has("b", "k"));
  EXPECT_EQ(w.Changed("b", "k"), 2u) << "a delete is not counted and keeps the count";
  EXPECT_EQ(*before, "two") << "a handed-out value is never changed";
  EXPECT_EQ(w.Read("b").size(), 1u);
  w.Put("b", "gone", std::nullopt);
  EXPECT_EQ(w.Read("b").size(), 1u) << "a delete of a key never stored stores nothing";
  // The slot outlived the delete with its count at 2, so this store makes it 3 instead of starting
  // at 1.
  w.Put("b", "k", std::string("three"));
  EXPECT_EQ(w.Changed("b", "k"), 3u) << "a key stored again after its delete counts on";
  EXPECT_EQ(w.Read("b").size(), 2u);
  EXPECT_EQ(*w.Read("b").at("k"), "three");
  EXPECT_TRUE(w.Read("none").empty());
  EXPECT_EQ(w.Changed("none", "k"), 0u);
}

// Enough keys to make the table grow many times and fill several key blocks, so a lost index or a
// view into moved bytes would show up as a missing key.
TEST(Mirror, ManyKeysAreFoundAndWalkedInKeyOrderWhateverOrderTheyCameIn) {
  Mirror w;
  std::vector<std::string> keys;
  // 7919 shares no factor with 3000, so the numbers 0 to 2999 come up once each, out of order: k0,
  // k1919, k838 and so on.
  for (int i = 0; i < 3000; ++i) keys.push_back("k" + std::to_string((i * 7919) % 3000));
  // A key longer than a block of keys, and keys sharing a long prefix.
  keys.push_back(std::string(40000, 'z'));
  // These follow the 40000-byte key, which filled its own block, so they also check that a new
  // block is opened after it.
  for (int i = 0; i < 50; ++i) keys.push_back(std::string(300, 'p') + std::to_string(i));
  auto walked = [&w] {
    std::vector<std::string> out;
    for (const Mirror::Held& h : w.Walk("b")) out.emplace_back(h.key);
    return out;
  };
  for (size_t i = 0; i < keys.size(); ++i) {
    w.Put("b", keys[i], "v" + keys[i]);
    // This walk orders the first 1001 keys; the last walks must merge the later ones into that
    // order.
    if (i == 1000) {
      const std::vector<std::string> between = walked();
      EXPECT_EQ(between.size(), 1001u);
      EXPECT_TRUE(std::is_sorted(between.begin(), between.end())) << "a walk between stores";
    }
  }
  for (const std::string& k : keys) {
    ASSERT_TRUE(w.Has("b", k)) << k.substr(0, 20);
    EXPECT_EQ(*w.Value("b", k), "v" + k);
  }
  // The numbers stop at 2999, so this probe has to end at an empty place.
  EXPECT_FALSE(w.Has("b", "k3000"));
  std::vector<std::string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(walked(), sorted);
  w.Put("b", "k1", std::nullopt);
  // a sorts ahead of the k, p and z keys, hence the insert at the front of the expected list.
  w.Put("b", "a", std::string("first"));
  std::erase(sorted, "k1");
  sorted.insert(sorted.begin(), "a");
  EXPECT_EQ(walked(), sorted) << "a deleted key is passed over, a new one walked in its place";
}

TEST(Mirror, WalkIsBytewiseForEmptyPrefixedAndHighByteKeys) {
  // Stored out of order, across two walks, so the later keys are merged
  // into an order already made; an empty key is a key like any other.
  const std::vector<std::string> first = {"b", "a\xff", std::string("a\0", 2), "", "\x80"};
  // The key of 20000 bytes is longer than a key block, and the others fall before, between and
  // after the keys already in order.
  const std::vector<std::string> later = {"a", "a\x7f", "ab", "\xff\xff", std::string(20000, '\x90'), "a\x80"};
  Mirror w;
  for (const std::string& k : first) w.Put("b", k, "v" + k);
  EXPECT_EQ(w.Walk("b").size(), first.size());
  for (const std::string& k : later) w.Put("b", k, "v" + k);
  // Deleting and storing the empty key reuses its slot, so it is walked once and its count reaches
  // 2.
  w.Put("b", "", std::nullopt);
  w.Put("b", "", std::string("again"));

  std::vector<std::string> want = first;
  want.insert(want.end(), later.begin(), later.end());
  // The expected order compares bytes as unsigned, since plain char may be signed and would put
  // \x80 before a.
  std::sort(want.begin(), want.end(), [](const std::string& x, const std::string& y) {
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](char p, char q) { return uint8_t(p) < uint8_t(q); });
  });
  std::vector<std::string> walked;
  for (const Mirror::Held& h : w.Walk("b")) walked.emplace_back(h.key);
  EXPECT_EQ(walked, want);
  EXPECT_EQ(*w.Value("b", ""), "again");
  EXPECT_EQ(w.Changed("b", ""), 2u);
  std::vector<std::string> read;
  // Read fills its map with end hints taken from the walk's order, so its keys must agree with the
  // walk.
  for (const auto& [k, v] : w.Read("b")) read.push_back(k);
  EXPECT_EQ(read, want);
}

// Tracks one key's history through healthy, unhealthy, broken and deleted records, then checks the
// cases that give an empty answer.
TEST(Mirror, HealthyHistoryKeepsEachFingerprintOnceNewestLast) {
  Mirror w;
  const std::string key = "n1.web";
  w.Put(std::string(kHaveBucket), key, have("src2:a", "running", "ok"));
  w.Put(std::string(kHaveBucket), key, have("src2:b", "running", "ok"));
  EXPECT_EQ(w.LastHealthy("n1", "web", "src2:b"), "src2:a");
  // Turning unhealthy, undecodable or deleted keeps the history.
  w.Put(std::string(kHaveBucket), key, have("src2:b", "running", "failed"));
  w.Put(std::string(kHaveBucket), key, std::string("not json"));
  // The delete clears the value but leaves the slot, and with it the history a, b that the next
  // lines read.
  w.Put(std::string(kHaveBucket), key, std::nullopt);
  EXPECT_EQ(w.LastHealthy("n1", "web", "src2:x"), "src2:b");
  // a runs healthy again: it moves to the newest end, once.
  w.Put(std::string(kHaveBucket), key, have("src2:a", "running", "ok"));
  EXPECT_EQ(w.LastHealthy("n1", "web", "src2:x"), "src2:a");
  EXPECT_EQ(w.LastHealthy("n1", "web", "src2:a"), "src2:b");
  // Other buckets never feed the history.
  w.Put("elsewhere", "n2.web", have("src2:c", "running", "ok"));
  EXPECT_EQ(w.LastHealthy("n2", "web", ""), "");

  Mirror only;
  only.Put(std::string(kHaveBucket), key, have("src2:a", "running", "ok"));
  EXPECT_EQ(only.LastHealthy("n1", "web", "src2:a"), "") << "only the given fingerprint";
  // The key is refused before any slot is looked up, so the answer is empty whatever is stored.
  EXPECT_EQ(only.LastHealthy("n.1", "web", ""), "") << "a have key that cannot be built";
}

// A manifests bucket in memory that counts its reads.
struct Indexer {
  std::map<std::string, std::string> records;
  int reads = 0;
  std::optional<Error> failure;
  Getter getter() {
    // The getter points back at this object, so the Indexer must outlive it.
    return [this](const Context&, const std::string& key) -> Result<std::string> {
      // Counted before the failure check, so failed and missing reads count too.
      ++reads;
      if (failure) return Fail(*failure);
      auto it = records.find(key);
      if (it == records.end()) return Fail(ErrNotThere);
      return it->second;
    };
  }
};

// The manifest is a JSON string inside a JSON record, so its quotes and backslashes are escaped:
// {"a":1} goes in as {\"a\":1}. Control characters are not handled.
std::string record(std::string_view module, std::string_view manifestJSON) {
  std::string quoted;
  for (char c : manifestJSON) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return R"({"v":1,"module":")" + std::string(module) + R"(","manifest":")" + quoted + R"("})";
}

// Separates outcomes that are cached, a good manifest or a broken record, from those a later read
// could change, by counting how often the getter is called.
TEST(Mirror, ManifestIsReadOnceWhenItCanBeDecidedAndAgainWhenNot) {
  const std::string good(64, 'a'), refused(64, 'b'), broken(64, 'c'), missing(64, 'd');
  Indexer ix;
  ix.records[good] = record("front", R"({"module":"web.front","provides":["http-site"]})");
  // The record decodes but its manifest is refused for the field colour, so the module is known
  // while the manifest is null.
  ix.records[refused] = record("front", R"({"module":"web.front","colour":"blue"})");
  ix.records[broken] = "{";
  Mirror w;
  Context ctx;

  Parsed p = w.Manifest(ctx, ix.getter(), good);
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.module, "front");
  ASSERT_NE(p.manifest, nullptr);
  // Equal pointers show that the second call returned the cached object and did not parse again.
  EXPECT_EQ(w.Manifest(ctx, ix.getter(), good).manifest, p.manifest) << "the cached manifest is shared";

  Parsed r = w.Manifest(ctx, ix.getter(), refused);
  EXPECT_EQ(r.module, "front");
  EXPECT_EQ(r.manifest, nullptr);
  EXPECT_NE(r.err.find("colour"), std::string::npos) << r.err;
  Parsed b = w.Manifest(ctx, ix.getter(), broken);
  EXPECT_EQ(b.module, "");
  EXPECT_NE(b.err, "");
  (void)w.Manifest(ctx, ix.getter(), refused);
  (void)w.Manifest(ctx, ix.getter(), broken);
  EXPECT_EQ(ix.reads, 3) << "good, refused and undecodable records are each read once";

  EXPECT_EQ(w.Manifest(ctx, ix.getter(), missing).err, "the indexer holds no manifest of digest " + missing + " yet");
  (void)w.Manifest(ctx, ix.getter(), missing);
  // Three reads so far, plus one for each of the two calls for the missing digest, makes five.
  EXPECT_EQ(ix.reads, 5) << "a missing manifest is read again";

  Parsed bad = w.Manifest(ctx, ix.getter(), "ABC");
  EXPECT_NE(bad.err, "");
  EXPECT_EQ(ix.reads, 5) << "a refused digest is not read";

  ix.failure = Error("the bus is away");
  const std::string later(64, 'e');
  EXPECT_EQ(w.Manifest(ctx, ix.getter(), later).err, "the bus is away");
  ix.failure.reset();
  // The same digest is asked for again once the record exists; a cached failure would still report
  // the bus as away.
  ix.records[later] = ix.records[good];
  EXPECT_EQ(w.Manifest(ctx, ix.getter(), later).err, "") << "a failed read is not cached";
}

// Records 1 and 2 are open, and the unknown field in 1 is ignored. The others drop out in turn for
// an end time, a state, an empty node, no module and text that does not decode.
TEST(Mirror, AssignedHoldsOnlyOpenAssignments) {
  Mirror w;
  const std::string b(kAssignmentsBucket);
  w.Put(b, "1", std::string(R"({"node":"n1","module":"web","build":"b1","extra":true})"));
  w.Put(b, "2", std::string(R"({"node":"n1","module":"db"})"));
  w.Put(b, "3", std::string(R"({"node":"n1","module":"old","ended":"2026-01-02T03:04:05Z"})"));
  w.Put(b, "4", std::string(R"({"node":"n1","module":"gone","state":"removed"})"));
  w.Put(b, "5", std::string(R"({"node":"","module":"x"})"));
  w.Put(b, "6", std::string(R"({"node":"n2"})"));
  w.Put(b, "7", std::string("not json"));
  Assigned a = w.AssignedView();
  ASSERT_EQ(a.byNode.size(), 1u);
  // The records are walked as web, then db, so this order comes from the sort at the end of
  // AssignedView.
  EXPECT_EQ(a.byNode["n1"], (std::vector<std::string>{"db", "web"}));
  ASSERT_EQ(a.open.size(), 2u);
  EXPECT_EQ(a.open["n1.web"].Build, "b1");
  EXPECT_TRUE(a.open.contains("n1.db"));
}

}  // namespace
}  // namespace vorl::assigner
