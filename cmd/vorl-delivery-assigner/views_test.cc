// The decoded views: what each keeps, and that a bad key or record is left
// out without failing the view.
#include "cmd/vorl-delivery-assigner/views.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/pass_views.h"
#include "cmd/vorl-delivery-assigner/passer.h"
#include "platform/json/codec.h"
#include "sdk/catalogue/strict_reader.h"
#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/keys.h"

namespace vorl::assigner {
namespace {

namespace delivery = sdk::delivery;

// The fingerprint shape the key builders here accept: "src2:" and 64 characters. A "src1:x" is
// refused further down.
const std::string kFP = "src2:" + std::string(64, 'a');
const std::string kDigest = "sha256:" + std::string(64, 'd');

// Stores four values in the wants bucket and expects one back, so each of the other three shows a
// separate reason for being left out.
TEST(Views, WantsOfKeepsOnlyNodeWantsThatDecode) {
  Mirror w;
  const std::string b(kWantsBucket);
  delivery::Want record;
  record.V = 1;
  record.FP = kFP;
  record.Composed = kDigest;
  Result<std::string> encoded = delivery::EncodeWant(record);
  ASSERT_TRUE(encoded) << encoded.error().Text();
  // The same good bytes go under the node key and the held key below, so those two can only be
  // dropped because of their keys.
  const std::string want = *encoded;
  w.Put(b, *delivery::WantKey("n1", "web"), want);
  // The opposite case: a good key with a value that does not decode.
  w.Put(b, *delivery::WantKey("n2", "web"), std::string("{"));
  w.Put(b, *delivery::WantNodeKey("n1"), want);
  w.Put(b, *delivery::HeldKey("web", kFP), want);
  auto wants = WantsOf(w);
  ASSERT_EQ(wants.size(), 1u);
  // n2 must be missing altogether, not present with a default want.
  ASSERT_EQ(wants["web"].size(), 1u);
  EXPECT_EQ(wants["web"]["n1"].FP, kFP);
}

TEST(Views, SingleRecordViewsGiveFalseForMissingRefusedOrBadRecords) {
  Mirror w;
  // Two build records that both decode and differ in state, so the false for db comes from
  // "failed" and not from a bad record.
  w.Put(std::string(kBuilderBuildsBucket), *delivery::BuilderBuildKey("web", kFP),
        R"({"v":1,"state":"done","by":"builder-1","step":"test","manifest":")" + std::string(64, 'e') + R"("})");
  w.Put(std::string(kBuilderBuildsBucket), *delivery::BuilderBuildKey("db", kFP),
        std::string(R"({"v":1,"state":"failed","by":"builder-1","step":"test","error":"tests failed"})"));
  EXPECT_TRUE(Built(w, "web", kFP));
  EXPECT_FALSE(Built(w, "db", kFP));
  // No build was stored for mail; absence reads as not built.
  EXPECT_FALSE(Built(w, "mail", kFP));
  EXPECT_FALSE(Built(w, "web", "src1:x")) << "a refused key";

  const std::string composed = R"({"v":1,"digest":")" + kDigest + R"(","judgement":"unchanged"})";
  w.Put(std::string(kComposedBucket), *delivery::ComposedKey("n1", "web", kFP), composed);
  // Valid JSON but not an object, so the key is found and the decode fails.
  w.Put(std::string(kComposedBucket), *delivery::ComposedKey("n2", "web", kFP), std::string("[]"));
  // The node's own composition shares the bucket with the module compositions, which is what
  // NodeComposed has to sort out.
  w.Put(std::string(kComposedBucket), "n1.node", composed);
  auto [c, ok] = Composed(w, "n1", "web", kFP);
  EXPECT_TRUE(ok);
  EXPECT_EQ(c.Digest, kDigest);
  EXPECT_FALSE(Composed(w, "n2", "web", kFP).second);
  EXPECT_FALSE(Composed(w, "n.1", "web", kFP).second);
  auto own = NodeComposed(w);
  // Three keys are in the bucket; the two module keys end in the fingerprint's letters and fail
  // the ".node" test.
  ASSERT_EQ(own.size(), 1u) << "only the node's own key";
  EXPECT_EQ(own["n1"].Digest, kDigest);

  w.Put(std::string(kAnswersBucket), "ask-1", std::string(R"({"v":1,"option":"yes","warrant":"w","words":"go on"})"));
  // Not JSON at all. Together with ask-3, which is never stored, it covers both ways to get false.
  w.Put(std::string(kAnswersBucket), "ask-2", std::string("nope"));
  EXPECT_TRUE(AnswerOf(w, "ask-1").second);
  EXPECT_EQ(AnswerOf(w, "ask-1").first.Option, "yes");
  EXPECT_FALSE(AnswerOf(w, "ask-2").second);
  EXPECT_FALSE(AnswerOf(w, "ask-3").second);
}

TEST(Views, RunningCommitsAreDistinctFullCommitsOfOpenBuilds) {
  Mirror w;
  const std::string b(kAssignmentsBucket);
  // The node and the build vary and the module stays web; the one db assignment is written out by
  // hand below.
  auto assignment = [](std::string_view node, std::string_view build) {
    return R"({"node":")" + std::string(node) + R"(","module":"web","build":")" + std::string(build) + R"("})";
  };
  // b1 runs on two nodes, "short" has a commit that is too short, "lost" has no build record and
  // n6 names no build.
  w.Put(b, "1", assignment("n1", "b1"));
  w.Put(b, "2", assignment("n2", "b2"));
  w.Put(b, "3", assignment("n3", "b1"));
  w.Put(b, "4", assignment("n4", "short"));
  w.Put(b, "5", assignment("n5", "lost"));
  w.Put(b, "6", assignment("n6", ""));
  w.Put(b, "7", std::string(R"({"node":"n7","module":"db","build":"b9"})"));
  // c1 belongs to b1 and c2 to b2, yet c2 sorts first, so the expected order shows that the result
  // is sorted and not left in reading order.
  const std::string c1(40, '1'), c2(40, '0');
  // The record of b2 carries another version number and still counts, as RunningCommits looks only
  // at the commit. The db build has a full commit, which must stay out of web's list.
  std::map<std::string, std::string> records = {
      {delivery::BuildKey("web", "b1"), R"({"commit":")" + c1 + R"("})"},
      {delivery::BuildKey("web", "b2"), R"({"v":7,"commit":")" + c2 + R"("})"},
      {delivery::BuildKey("web", "short"), R"({"commit":"abc"})"},
      {delivery::BuildKey("db", "b9"), R"({"commit":")" + std::string(40, '9') + R"("})"},
  };
  // Counted so that the test can tell a skipped assignment from one that was read and then
  // dropped.
  int reads = 0;
  Getter builds = [&](const Context&, const std::string& key) -> Result<std::string> {
    ++reads;
    auto it = records.find(key);
    if (it == records.end()) return Fail(ErrNotThere);
    return it->second;
  };
  EXPECT_EQ(RunningCommits(w, Context{}, builds, "web"), (std::vector<std::string>{c2, c1}));
  // The five are b1, b2, b1 again, short and lost. Duplicates are removed among the commits, not
  // before the reads, and neither n6 nor the db assignment is read.
  EXPECT_EQ(reads, 5) << "an assignment without a build id is not read";
}

TEST(Views, TrunkAndNodesSkipWhatDoesNotParse) {
  Mirror w;
  const std::string mod =
      R"({"v":1,"fp2":")" + kFP + R"(","repository":"dalme/shop","commit":")" + std::string(40, 'c') + R"("})";
  w.Put(std::string(kModulesBucket), *delivery::ModulesKey("web"), mod);
  w.Put(std::string(kModulesBucket), *delivery::ModulesKey("db"), std::string("{"));
  // A good record under a bad key, so only the key parse can reject it.
  w.Put(std::string(kModulesBucket), "bad key!", mod);
  auto trunk = Trunk(w);
  // The message checks for an empty map first, since begin() of an empty map must not be
  // dereferenced.
  ASSERT_EQ(trunk.size(), 1u) << (trunk.empty() ? "" : trunk.begin()->first);
  EXPECT_EQ(trunk["web"].FP2, kFP);

  w.Put(std::string(kPresenceBucket), *delivery::PresenceNodeKey("n1"), std::string(R"({"v":1,"online":true})"));
  w.Put(std::string(kPresenceBucket), *delivery::PresenceNodeKey("n2"), std::string(R"({"v":1,"online":false})"));
  // A part's presence is online and decodes, but names no node, so Online must not show it.
  w.Put(std::string(kPresenceBucket), *delivery::PresencePartKey("part", "i1"),
        std::string(R"({"v":1,"online":true})"));
  const std::string have = R"({"v":1,"fp":")" + kFP + R"(","phase":"running","health":"ok"})";
  w.Put(std::string(kHaveBucket), *delivery::HaveKey("n1", "web"), have);
  // Decodes as well as the module's have does; the key alone keeps it out.
  w.Put(std::string(kHaveBucket), *delivery::HaveNodeKey("n1"), have);
  // The only have of n2 is bad, so n2 gets no entry in Haves, although its presence record keeps
  // it in Online.
  w.Put(std::string(kHaveBucket), *delivery::HaveKey("n2", "web"), std::string("{"));

  auto web = sdk::catalogue::ParseManifestForInputs(R"({"module":"web","provides":["http-site"]})");
  auto db = sdk::catalogue::ParseManifestForInputs(R"({"module":"db","provides":["postgres-database"]})");
  ASSERT_TRUE(web) << web.error().Text();
  ASSERT_TRUE(db) << db.error().Text();
  ByName<std::shared_ptr<const sdk::catalogue::Manifest>> manifests = {
      {"web", std::make_shared<const sdk::catalogue::Manifest>(*web)},
      {"db", std::make_shared<const sdk::catalogue::Manifest>(*db)},
  };
  // web is assigned on both nodes and db on none, which gives one provider with nodes and one
  // without.
  assign::Nodes n = NodesView(w, manifests, {{"n1", {"web"}}, {"n2", {"web"}}});
  EXPECT_EQ(n.Online, (ByName<bool>{{"n1", true}, {"n2", false}}));
  ASSERT_EQ(n.Haves.size(), 1u);
  EXPECT_EQ(n.Haves["n1"].size(), 1u) << "the node's own key is not a module's have";
  EXPECT_EQ(n.Providers["http-site"]["web"], (std::vector<std::string>{"n1", "n2"}));
  // Checked with contains first: operator[] would create the missing entry and the emptiness check
  // below would then pass for the wrong reason.
  ASSERT_TRUE(n.Providers["postgres-database"].contains("db"));
  EXPECT_TRUE(n.Providers["postgres-database"]["db"].empty()) << "a module assigned nowhere provides on no node";
  EXPECT_TRUE(n.Providers["web"].contains("web")) << "a module offers its own name";
}

// The indexer's manifests bucket in memory, by digest.
struct ManifestsBucket {
  std::map<std::string, std::string> records;

  // The module named in the record is given apart from the JSON and from the trunk's or pull's
  // name, so tests can make them disagree. A failed assertion here leaves only this function, not
  // the calling test.
  void add(const std::string& digest, std::string_view module, std::string_view manifestJSON) {
    Result<std::string> r = platform::json::Marshal(
        delivery::Manifest{.V = 1, .Module = std::string(module), .JSON = std::string(manifestJSON)});
    ASSERT_TRUE(r) << r.error().Text();
    records[digest] = *r;
  }
  // The getter holds a pointer to this bucket, so the bucket must outlive it. Records added after
  // the getter was made are seen by later reads.
  Getter getter() {
    return [this](const Context&, const std::string& key) -> Result<std::string> {
      auto it = records.find(key);
      if (it == records.end()) return Fail(ErrNotThere);
      return it->second;
    };
  }
};

// A manifest digest here is 64 characters with no "sha256:" in front, unlike kDigest.
std::string digestOf(char c) { return std::string(64, c); }
// ChangeView compares these only as text, so letters such as 'k' and 'p' do as well as hex digits.
std::string fpOf(char c) { return "src2:" + std::string(64, c); }

TEST(Views, VorlKeepsTrunkManifestsUnderTheTrunkNames) {
  Mirror w;
  ManifestsBucket ix;
  // The record calls itself site while the trunk calls the module web, so the key of the result
  // shows which name won.
  ix.add(digestOf('a'), "site", R"({"module":"site","provides":["http-site"]})");
  // The manifest reader does not accept "colour", and its error names the field, which the test
  // looks for below.
  ix.add(digestOf('b'), "db", R"({"module":"db","colour":"blue"})");
  auto trunkRecord = [](std::string_view digest) {
    std::string r =
        R"({"v":1,"fp2":")" + fpOf('f') + R"(","repository":"dalme/shop","commit":")" + std::string(40, 'c') + R"(")";
    // An empty digest leaves the field out, as for a trunk module that has no manifest.
    if (!digest.empty()) r += R"(,"manifest":")" + std::string(digest) + R"(")";
    return r + "}";
  };
  const std::string mb(kModulesBucket);
  w.Put(mb, "web", trunkRecord(digestOf('a')));
  w.Put(mb, "db", trunkRecord(digestOf('b')));
  // No manifest was added under this digest, so the indexer does not hold it.
  w.Put(mb, "cache", trunkRecord(digestOf('e')));
  w.Put(mb, "mail", trunkRecord(""));
  w.Put(std::string(kAssignmentsBucket), "1", std::string(R"({"node":"n1","module":"web"})"));
  w.Put(std::string(kAssignmentsBucket), "2", std::string(R"({"node":"n1","module":"db"})"));
  // A removed assignment is not open, so n2 must be missing from Assigned.
  w.Put(std::string(kAssignmentsBucket), "3", std::string(R"({"node":"n2","module":"web","state":"removed"})"));

  assign::Vorl v = VorlView(w, Context{}, ix.getter());
  ASSERT_EQ(v.Manifests.size(), 1u);
  ASSERT_TRUE(v.Manifests.contains("web")) << "under the trunk's name, not the record's";
  // Compares the pointers: a second request for the digest must give the very object the view
  // holds.
  EXPECT_EQ(v.Manifests["web"], w.Manifest(Context{}, ix.getter(), digestOf('a')).manifest) << "shared, not copied";
  ASSERT_EQ(v.Unreadable.size(), 2u);
  EXPECT_NE(v.Unreadable["db"].find("colour"), std::string::npos) << v.Unreadable["db"];
  // The exact words matter, because ChangeView tells a wait from an unreadable manifest by how
  // they begin.
  EXPECT_EQ(v.Unreadable["cache"], "the indexer holds no manifest of digest " + digestOf('e') + " yet");
  EXPECT_EQ(v.Digests, (ByName<std::string>{{"cache", digestOf('e')}, {"db", digestOf('b')}, {"web", digestOf('a')}}))
      << "a module without a digest is left out; an unreadable one keeps its digest";
  // web was stored before db and comes out after it: a node's modules are in name order.
  EXPECT_EQ(v.Assigned, (ByName<std::vector<std::string>>{{"n1", {"db", "web"}}}));
}

// Written out again because the constant in views.cc is local to that file. The two must agree to
// the letter, or the removal cases would wait.
const std::string kRemoved = "the merge preview names no manifest for the module's directory";

// A pull's entry for a module with a manifest, or without one and why.
delivery::CandidateModule withManifest(std::string fp2, std::string digest) {
  delivery::CandidateModule m{};
  m.FP2 = std::move(fp2);
  m.Manifest = std::move(digest);
  return m;
}
// With the digest empty, ChangeView goes on to weigh the reason against the removal words.
delivery::CandidateModule withoutManifest(std::string why) {
  delivery::CandidateModule m{};
  m.None2 = std::move(why);
  return m;
}

delivery::CandidatePull pullOf(std::string_view repository, int64_t number, std::string_view head,
                               std::map<std::string, delivery::CandidateModule> fps,
                               std::vector<std::string> modules = {}) {
  delivery::CandidatePull p;
  p.Head = {.Repository = std::string(repository), .Number = number, .Head = std::string(head)};
  // Without a list, the pull names its entries in key order. A list of its own lets a test choose
  // the order or name a module that has no entry.
  if (modules.empty()) {
    for (const auto& [name, m] : fps) modules.push_back(name);
  }
  p.Modules = std::move(modules);
  p.Fps = std::move(fps);
  return p;
}

// The group and the heads hash are fixed, so tests can check that they are carried over unchanged.
delivery::Candidate candidateOf(std::vector<delivery::CandidatePull> pulls) {
  delivery::Candidate c;
  c.V = 1;
  c.Group = "spring";
  c.HeadsHash = "0123456789ab";
  c.Pulls = std::move(pulls);
  return c;
}

// Whether a candidate waits hangs on how each touched module's entry stands:
// only a manifest the indexer does not hold, or no manifest for another
// reason than the module's removal, makes it wait.
TEST(ChangeView, WaitsOnlyForManifestsTheIndexerDoesNotHoldYet) {
  // An entry of nullopt means that the pull names web but has no record for it.
  struct Case {
    const char* name;
    std::optional<delivery::CandidateModule> entry;
    std::string waiting;
    std::vector<std::string> removed;
    bool unreadable = false;
  };
  const std::string waitsForWeb = "the indexer holds no manifest of web for dalme/shop#7 yet";
  // The trailing stop shows that the removal words are compared whole. The last two cases split
  // the manifest errors: one not held yet waits, while a malformed digest will not mend by waiting
  // and counts as unreadable.
  const std::vector<Case> cases = {
      {"removed from its source", withoutManifest(kRemoved), "", {"web"}},
      {"no manifest for another reason", withoutManifest("the manifest does not parse"), waitsForWeb, {}},
      {"removal words with a trailing stop", withoutManifest(kRemoved + "."), waitsForWeb, {}},
      {"no entry for the module", std::nullopt, waitsForWeb, {}},
      {"a digest the indexer does not hold yet",
       withManifest(fpOf('1'), digestOf('e')),
       "the indexer holds no manifest of digest " + digestOf('e') + " yet",
       {}},
      {"a digest that is no digest", withManifest(fpOf('1'), "sha256:e"), "", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh mirror for each case, so no manifest kept from one can answer for the next.
    Mirror w;
    ManifestsBucket ix;
    ix.add(digestOf('a'), "api", R"({"module":"api"})");
    std::map<std::string, delivery::CandidateModule> fps = {{"api", withManifest(fpOf('2'), digestOf('a'))}};
    // Without this step web stays in the pull's module list but gets no entry.
    if (c.entry) fps["web"] = *c.entry;
    // The readable module comes first: a later wait still stops the whole
    // candidate.
    delivery::Candidate cand = candidateOf({pullOf("dalme/shop", 7, std::string(40, 's'), fps, {"api", "web"})});
    auto [change, waiting] = ChangeView(w, Context{}, ix.getter(), {}, cand);
    EXPECT_EQ(waiting, c.waiting);
    // A waiting candidate comes with an empty change, so there is nothing more to compare.
    if (!waiting.empty()) continue;
    EXPECT_EQ(change.Removed, c.removed);
    EXPECT_EQ(change.Unreadable.contains("web"), c.unreadable);
    EXPECT_EQ(change.Digests.contains("web"), c.unreadable) << "a removed module has no digest";
    EXPECT_TRUE(change.Manifests.contains("api"));
  }
}

// Asks twice with the same mirror and candidate, adding the manifest in between. It would fail if
// the mirror remembered that the digest was missing.
TEST(ChangeView, AManifestThatArrivesLaterEndsTheWait) {
  Mirror w;
  ManifestsBucket ix;
  delivery::Candidate cand =
      candidateOf({pullOf("dalme/shop", 7, std::string(40, 's'), {{"web", withManifest(fpOf('1'), digestOf('e'))}})});
  EXPECT_NE(ChangeView(w, Context{}, ix.getter(), {}, cand).second, "");
  ix.add(digestOf('e'), "web", R"({"module":"web"})");
  auto [change, waiting] = ChangeView(w, Context{}, ix.getter(), {}, cand);
  EXPECT_EQ(waiting, "");
  EXPECT_TRUE(change.Manifests.contains("web"));
}

TEST(ChangeView, GathersMembersTheKitHeadRebuildsAndTwiceDefinedModules) {
  Mirror w;
  ManifestsBucket ix;
  // Two digests whose manifests both define web, for the pulls from dalme/shop and dalme/tools.
  ix.add(digestOf('1'), "web", R"({"module":"web"})");
  ix.add(digestOf('2'), "web", R"({"module":"web"})");
  ix.add(digestOf('3'), "api", R"({"module":"api"})");
  ix.add(digestOf('4'), "kit", R"({"module":"kit"})");
  ix.add(digestOf('5'), "db", R"({"module":"db"})");
  // Does not parse because of "colour". The pull and the trunk name different repositories for it,
  // so it would show up in Twice if it were readable.
  ix.add(digestOf('6'), "broken", R"({"module":"broken","colour":"blue"})");
  auto trunkOf = [](std::string fp2, std::string repository) {
    delivery::Module m;
    m.V = 1;
    m.FP2 = std::move(fp2);
    m.Repository = std::move(repository);
    return m;
  };
  // Each record sets up one case: web with the fingerprint its pull has, db from another
  // repository, api with neither fingerprint nor repository, and broken with the same fingerprint
  // from another repository.
  const ByName<delivery::Module> trunk = {
      {"web", trunkOf(fpOf('a'), "dalme/shop")},
      {"db", trunkOf(fpOf('b'), "dalme/data")},
      {"api", trunkOf("", "")},
      {"broken", trunkOf(fpOf('d'), "dalme/else")},
  };
  // The order of the pulls matters: the kit comes twice so that the later head wins, and tools
  // comes before shop so that the sorting in Twice can be seen.
  delivery::Candidate cand = candidateOf({
      // Its manifest names "web" under another name; found before the trunk's
      // own repository, which still sorts first.
      pullOf("dalme/tools", 9, "t1", {{"web2", withManifest(fpOf('c'), digestOf('2'))}}),
      pullOf("dalme/vorl-sdk", 3, "s1", {{"kit", withManifest(fpOf('k'), digestOf('4'))}}),
      pullOf("dalme/shop", 7, "c1",
             {{"web", withManifest(fpOf('a'), digestOf('1'))},
              {"api", withManifest(fpOf('p'), digestOf('3'))},
              {"gone", withoutManifest(kRemoved)}},
             {"web", "gone", "api"}),
      // Defines db, which the trunk has from another repository.
      pullOf("dalme/extra", 2, "e1",
             {{"db", withManifest("", digestOf('5'))}, {"broken", withManifest(fpOf('d'), digestOf('6'))}}),
      pullOf("dalme/vorl-sdk", 4, "s2", {}),
  });
  auto [change, waiting] = ChangeView(w, Context{}, ix.getter(), trunk, cand);
  ASSERT_EQ(waiting, "");
  EXPECT_EQ(change.Group, "spring");
  EXPECT_EQ(change.Heads, "0123456789ab");
  EXPECT_EQ(change.SDKHead, "s2") << "the later pull of the kit replaces the earlier";
  // Five pulls give four members, since the two of dalme/vorl-sdk share one key.
  EXPECT_EQ(change.Members,
            (ByName<std::string>{
                {"dalme/extra", "e1"}, {"dalme/shop", "c1"}, {"dalme/tools", "t1"}, {"dalme/vorl-sdk", "s2"}}));
  // api (the trunk has no fp2), kit (not on the trunk) and web2 (no trunk
  // record of that name); web keeps its fingerprint, db names none, broken
  // keeps its own.
  EXPECT_EQ(change.Rebuilt, 3);
  // gone has no digest, so it appears here and in neither Digests nor Manifests.
  EXPECT_EQ(change.Removed, (std::vector<std::string>{"gone"}));
  EXPECT_EQ(change.Twice, (ByName<std::vector<std::string>>{{"db", {"dalme/data", "dalme/extra"}},
                                                            {"web", {"dalme/shop", "dalme/tools"}}}))
      << "api's trunk record names no repository; an unreadable manifest defines nothing";
  EXPECT_EQ(change.Digests, (ByName<std::string>{{"api", digestOf('3')},
                                                 {"broken", digestOf('6')},
                                                 {"db", digestOf('5')},
                                                 {"kit", digestOf('4')},
                                                 {"web", digestOf('1')},
                                                 {"web2", digestOf('2')}}))
      << "digests go under the pulls' names";
  std::vector<std::string> manifests;
  for (const auto& [name, m] : change.Manifests) manifests.push_back(name);
  // Six digests give four manifests: broken is unreadable, and web2 and web both define web, where
  // the later pull's manifest replaces the earlier.
  EXPECT_EQ(manifests, (std::vector<std::string>{"api", "db", "kit", "web"})) << "under the records' names";
  ASSERT_EQ(change.Unreadable.size(), 1u);
  EXPECT_NE(change.Unreadable["broken"].find("colour"), std::string::npos) << change.Unreadable["broken"];
}

// web requires what db provides.
void webRequiresDb(PassViews& v) {
  auto web = sdk::catalogue::ParseManifestForInputs(R"({"module":"web","requires":["postgres-database"]})");
  auto db = sdk::catalogue::ParseManifestForInputs(R"({"module":"db","provides":["postgres-database"]})");
  // A fatal failure here returns only from this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_TRUE(web && db);
  v.SetManifests({{"web", std::make_shared<const sdk::catalogue::Manifest>(*web)},
                  {"db", std::make_shared<const sdk::catalogue::Manifest>(*db)}});
}

// The kept views give the haves and wants whole, every field as decoded,
// for the modules to decide and the providers of what those require.
TEST(PassViews, HavesAndWantsComeBackWholeForTheModulesToDecide) {
  // Every field is filled with a telling value, so one lost on the way through the views makes the
  // comparison fail. The plain record below does the same for empty fields.
  const delivery::Have full{.V = 1,
                            .FP = kFP,
                            .Composed = kDigest,
                            .Build = "b7",
                            .Phase = "running",
                            .Health = "failed",
                            .Detail = "the disk is full"};
  const delivery::Have plain{
      .V = 1, .FP = fpOf('b'), .Composed = "", .Build = "", .Phase = "held", .Health = "unknown", .Detail = ""};
  // No one want may name everything: between them these do.
  delivery::Want held;
  // The three wants differ in which fields they set: a held-back version, one put by the operator
  // and a removal.
  held.V = 1;
  held.FP = kFP;
  held.Composed = kDigest;
  held.Newest = fpOf('b');
  held.Rule = 5;
  held.Backup = "again";
  held.Words = "held back from the newest";
  delivery::Want put;
  put.V = 1;
  put.FP = fpOf('c');
  put.Composed = kDigest;
  put.Words = "the operator's";
  put.Put = true;
  put.Hold = true;
  delivery::Want removed;
  removed.V = 1;
  removed.Removed = true;
  Mirror w;
  // Takes the key as a Result so that a refused key fails with its own message instead of being
  // dereferenced. Its assertions leave only the lambda.
  auto store = [&w](std::string_view bucket, Result<std::string> key, const auto& record) {
    ASSERT_TRUE(key) << key.error().Text();
    Result<std::string> bytes = platform::json::Marshal(record);
    ASSERT_TRUE(bytes) << bytes.error().Text();
    w.Put(bucket, *key, *bytes);
  };
  store(kHaveBucket, delivery::HaveKey("n1", "web"), full);
  store(kHaveBucket, delivery::HaveKey("n2", "web"), plain);
  store(kHaveBucket, delivery::HaveKey("n1", "db"), plain);
  // mail neither requires nor provides anything web uses, so its have shows whether the views give
  // more than they should.
  store(kHaveBucket, delivery::HaveKey("n1", "mail"), full);
  store(kWantsBucket, delivery::WantKey("n1", "web"), held);
  store(kWantsBucket, delivery::WantKey("n2", "web"), put);
  store(kWantsBucket, delivery::WantKey("n3", "web"), removed);
  store(kWantsBucket, delivery::WantKey("n1", "mail"), put);
  w.Put(kAssignmentsBucket, "n1.db", std::string(R"({"node":"n1","module":"db"})"));

  PassViews v;
  v.Fill(w);
  ASSERT_NO_FATAL_FAILURE(webRequiresDb(v));
  using Haves = ByName<ByName<delivery::Have>>;
  EXPECT_EQ(v.Facts().Haves, (Haves{{"n1", {{"web", full}, {"db", plain}, {"mail", full}}}, {"n2", {{"web", plain}}}}))
      << "every module is dirty after a fill";
  // Settling ends the dirty state, and with no dirty module Facts holds no haves at all.
  v.Settle();
  EXPECT_TRUE(v.Facts().Haves.empty());

  // Only web is marked, but web requires postgres-database and db provides it, so db's have on n1
  // comes back too.
  v.MarkDirty("web");
  EXPECT_EQ(v.Facts().Haves, (Haves{{"n1", {{"web", full}, {"db", plain}}}, {"n2", {{"web", plain}}}}))
      << "web's haves and its provider's, not mail's";
  using Wants = ByName<ByName<delivery::Want>>;
  EXPECT_EQ(v.Wanted(), (Wants{{"mail", {}}, {"web", {{"n1", held}, {"n2", put}, {"n3", removed}}}}))
      << "every module with wants is named, the dirty one's given";
  v.Settle();
  // The module names stay after settling; only their wants are withheld.
  EXPECT_EQ(v.Wanted(), (Wants{{"mail", {}}, {"web", {}}}));
}

// A key a decision reads straight from the mirror, stored while the wants
// step runs, makes its module decided in the step with the haves the views
// hold; a key read through the views, a node's own key, or one of a bucket
// no decision reads stirs no module, and one that does not parse stirs all.
TEST(PassViews, AStoredKeyStirsTheModuleWhoseDecisionReadsIt) {
  Mirror w;
  const std::string have = R"({"v":1,"fp":")" + kFP + R"(","phase":"running","health":"ok","detail":""})";
  // All three modules have a have on n1, so what the facts show after a stir depends on the module
  // stirred and not on what is stored.
  for (std::string_view m : {"web", "db", "mail"}) w.Put(kHaveBucket, *delivery::HaveKey("n1", m), have);
  PassViews v;
  v.Fill(w);
  ASSERT_NO_FATAL_FAILURE(webRequiresDb(v));
  struct Case {
    std::string_view bucket;
    std::string key;
    std::vector<std::string> stirred;
  };
  // The names are in the order in which the loop below asks for them, as the vectors are compared
  // element by element.
  const std::vector<std::string> none, webOnly{"web"}, all{"db", "mail", "web"};
  // Several buckets appear with both kinds of key: a module's have against the node's own, a held
  // record against a want, a module's composition against the node's. The bucket alone therefore
  // cannot decide what is stirred.
  const std::vector<Case> cases = {
      {kHaveBucket, *delivery::HaveKey("n1", "web"), webOnly},
      {kHaveBucket, *delivery::HaveNodeKey("n1"), none},
      {kWantsBucket, *delivery::HeldKey("web", kFP), webOnly},
      {kWantsBucket, *delivery::WantKey("n1", "web"), none},
      {kGrantsBucket, *delivery::ControllerGrantKey("web", kFP), webOnly},
      {kBuilderBuildsBucket, *delivery::BuilderBuildKey("web", kFP), webOnly},
      {kAsksBucket, *delivery::HoldAskKey("web", kFP), webOnly},
      {kAsksBucket, *delivery::RestoreAskKey("n1", "web", kFP), webOnly},
      {kAnswersBucket, *delivery::RecordAskKey("n1", "web", kDigest), webOnly},
      {kComposedBucket, *delivery::ComposedKey("n1", "web", kFP), webOnly},
      {kComposedBucket, "n1.node", none},
      {kPutsBucket, *delivery::PutKey("n1", "web"), none},
      {kPresenceBucket, "web", none},
      {kGrantsBucket, "not a key", all},
  };
  for (const Case& c : cases) {
    // Clears what the previous case stirred; otherwise a module left dirty would hide a key that
    // stirs nothing.
    v.Settle();
    // Taken before the stir and read again after it, so the test also requires Stir to bring the
    // facts up to date behind a reference already handed out.
    const assign::Nodes& facts = v.Facts();
    ASSERT_TRUE(facts.Haves.empty());
    // The journal gets only the key and the mirror gets no new value, so the haves seen afterwards
    // are those the views took in at Fill.
    Mirror::Journal stored;
    stored.keys[std::string(c.bucket)].push_back(c.key);
    v.Stir(stored);
    std::vector<std::string> stirred;
    for (const std::string m : {"db", "mail", "web"}) {
      if (v.Dirty(m)) stirred.push_back(m);
    }
    EXPECT_EQ(stirred, c.stirred) << c.bucket << " " << c.key;
    // Only these cases name a single module whose haves can be checked.
    if (c.stirred == webOnly) {
      // The module's haves and its provider's, as the step found them.
      ASSERT_TRUE(facts.Haves.contains("n1"));
      // db is expected with web because web requires what it provides, although only web was
      // stirred.
      EXPECT_TRUE(facts.Haves.at("n1").contains("web") && facts.Haves.at("n1").contains("db"))
          << c.bucket << " " << c.key;
    }
  }
}

}  // namespace
}  // namespace vorl::assigner
