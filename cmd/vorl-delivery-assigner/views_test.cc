// The decoded views: what each keeps, and that a bad key or record is left
// out without failing the view.
#include "cmd/vorl-delivery-assigner/views.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sdk/catalogue/strict_reader.h"
#include "sdk/delivery/keys.h"

namespace vorl::assigner {
namespace {

namespace delivery = sdk::delivery;

const std::string kFP = "src2:" + std::string(64, 'a');
const std::string kDigest = "sha256:" + std::string(64, 'd');

TEST(Views, WantsOfKeepsOnlyNodeWantsThatDecode) {
  World w;
  const std::string b(kWantsBucket);
  delivery::Want record;
  record.V = 1;
  record.FP = kFP;
  record.Composed = kDigest;
  Result<std::string> encoded = delivery::EncodeWant(record);
  ASSERT_TRUE(encoded) << encoded.error().Text();
  const std::string want = *encoded;
  w.Put(b, *delivery::WantKey("n1", "web"), want);
  w.Put(b, *delivery::WantKey("n2", "web"), std::string("{"));
  w.Put(b, *delivery::WantNodeKey("n1"), want);
  w.Put(b, *delivery::HeldKey("web", kFP), want);
  auto wants = WantsOf(w);
  ASSERT_EQ(wants.size(), 1u);
  ASSERT_EQ(wants["web"].size(), 1u);
  EXPECT_EQ(wants["web"]["n1"].FP, kFP);
}

TEST(Views, SingleRecordViewsGiveFalseForMissingRefusedOrBadRecords) {
  World w;
  w.Put(std::string(kBuilderBuildsBucket), *delivery::BuilderBuildKey("web", kFP),
        R"({"v":1,"state":"done","by":"builder-1","step":"test","manifest":")" + std::string(64, 'e') + R"("})");
  w.Put(std::string(kBuilderBuildsBucket), *delivery::BuilderBuildKey("db", kFP),
        std::string(R"({"v":1,"state":"failed","by":"builder-1","step":"test","error":"tests failed"})"));
  EXPECT_TRUE(Built(w, "web", kFP));
  EXPECT_FALSE(Built(w, "db", kFP));
  EXPECT_FALSE(Built(w, "mail", kFP));
  EXPECT_FALSE(Built(w, "web", "src1:x")) << "a refused key";

  const std::string composed = R"({"v":1,"digest":")" + kDigest + R"(","judgement":"unchanged"})";
  w.Put(std::string(kComposedBucket), *delivery::ComposedKey("n1", "web", kFP), composed);
  w.Put(std::string(kComposedBucket), *delivery::ComposedKey("n2", "web", kFP), std::string("[]"));
  w.Put(std::string(kComposedBucket), "n1.node", composed);
  auto [c, ok] = Composed(w, "n1", "web", kFP);
  EXPECT_TRUE(ok);
  EXPECT_EQ(c.Digest, kDigest);
  EXPECT_FALSE(Composed(w, "n2", "web", kFP).second);
  EXPECT_FALSE(Composed(w, "n.1", "web", kFP).second);
  auto own = NodeComposed(w);
  ASSERT_EQ(own.size(), 1u) << "only the node's own key";
  EXPECT_EQ(own["n1"].Digest, kDigest);

  w.Put(std::string(kAnswersBucket), "ask-1", std::string(R"({"v":1,"option":"yes","warrant":"w","words":"go on"})"));
  w.Put(std::string(kAnswersBucket), "ask-2", std::string("nope"));
  EXPECT_TRUE(AnswerOf(w, "ask-1").second);
  EXPECT_EQ(AnswerOf(w, "ask-1").first.Option, "yes");
  EXPECT_FALSE(AnswerOf(w, "ask-2").second);
  EXPECT_FALSE(AnswerOf(w, "ask-3").second);
}

TEST(Views, RunningCommitsAreDistinctFullCommitsOfOpenBuilds) {
  World w;
  const std::string b(kAssignmentsBucket);
  auto assignment = [](std::string_view node, std::string_view build) {
    return R"({"node":")" + std::string(node) + R"(","module":"web","build":")" + std::string(build) + R"("})";
  };
  w.Put(b, "1", assignment("n1", "b1"));
  w.Put(b, "2", assignment("n2", "b2"));
  w.Put(b, "3", assignment("n3", "b1"));
  w.Put(b, "4", assignment("n4", "short"));
  w.Put(b, "5", assignment("n5", "lost"));
  w.Put(b, "6", assignment("n6", ""));
  w.Put(b, "7", std::string(R"({"node":"n7","module":"db","build":"b9"})"));
  const std::string c1(40, '1'), c2(40, '0');
  std::map<std::string, std::string> records = {
      {delivery::BuildKey("web", "b1"), R"({"commit":")" + c1 + R"("})"},
      {delivery::BuildKey("web", "b2"), R"({"v":7,"commit":")" + c2 + R"("})"},
      {delivery::BuildKey("web", "short"), R"({"commit":"abc"})"},
      {delivery::BuildKey("db", "b9"), R"({"commit":")" + std::string(40, '9') + R"("})"},
  };
  int reads = 0;
  Getter builds = [&](const Context&, const std::string& key) -> Result<std::string> {
    ++reads;
    auto it = records.find(key);
    if (it == records.end()) return Fail(ErrNotThere);
    return it->second;
  };
  EXPECT_EQ(RunningCommits(w, Context{}, builds, "web"), (std::vector<std::string>{c2, c1}));
  EXPECT_EQ(reads, 5) << "an assignment without a build id is not read";
}

TEST(Views, TrunkAndNodesSkipWhatDoesNotParse) {
  World w;
  const std::string mod = R"({"v":1,"fp2":")" + kFP + R"(","repository":"dalme/shop","commit":")" +
                          std::string(40, 'c') + R"("})";
  w.Put(std::string(kModulesBucket), *delivery::ModulesKey("web"), mod);
  w.Put(std::string(kModulesBucket), *delivery::ModulesKey("db"), std::string("{"));
  w.Put(std::string(kModulesBucket), "bad key!", mod);
  auto trunk = Trunk(w);
  ASSERT_EQ(trunk.size(), 1u) << (trunk.empty() ? "" : trunk.begin()->first);
  EXPECT_EQ(trunk["web"].FP2, kFP);

  w.Put(std::string(kPresenceBucket), *delivery::PresenceNodeKey("n1"), std::string(R"({"v":1,"online":true})"));
  w.Put(std::string(kPresenceBucket), *delivery::PresenceNodeKey("n2"), std::string(R"({"v":1,"online":false})"));
  w.Put(std::string(kPresenceBucket), *delivery::PresencePartKey("part", "i1"),
        std::string(R"({"v":1,"online":true})"));
  const std::string have = R"({"v":1,"fp":")" + kFP + R"(","phase":"running","health":"ok"})";
  w.Put(std::string(kHaveBucket), *delivery::HaveKey("n1", "web"), have);
  w.Put(std::string(kHaveBucket), *delivery::HaveNodeKey("n1"), have);
  w.Put(std::string(kHaveBucket), *delivery::HaveKey("n2", "web"), std::string("{"));

  auto web = sdk::catalogue::ParseManifestForInputs(R"({"module":"web","provides":["http-site"]})");
  auto db = sdk::catalogue::ParseManifestForInputs(R"({"module":"db","provides":["postgres-database"]})");
  ASSERT_TRUE(web) << web.error().Text();
  ASSERT_TRUE(db) << db.error().Text();
  ByName<std::shared_ptr<const sdk::catalogue::Manifest>> manifests = {
      {"web", std::make_shared<const sdk::catalogue::Manifest>(*web)},
      {"db", std::make_shared<const sdk::catalogue::Manifest>(*db)},
  };
  assign::Nodes n = NodesView(w, manifests, {{"n1", {"web"}}, {"n2", {"web"}}});
  EXPECT_EQ(n.Online, (ByName<bool>{{"n1", true}, {"n2", false}}));
  ASSERT_EQ(n.Haves.size(), 1u);
  EXPECT_EQ(n.Haves["n1"].size(), 1u) << "the node's own key is not a module's have";
  EXPECT_EQ(n.Providers["http-site"]["web"], (std::vector<std::string>{"n1", "n2"}));
  ASSERT_TRUE(n.Providers["postgres-database"].contains("db"));
  EXPECT_TRUE(n.Providers["postgres-database"]["db"].empty()) << "a module assigned nowhere provides on no node";
  EXPECT_TRUE(n.Providers["web"].contains("web")) << "a module offers its own name";
}

}  // namespace
}  // namespace vorl::assigner
