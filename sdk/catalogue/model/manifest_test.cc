/*
 * Checks both claim queries on manifests built in memory, without the document reader.
 */
#include "sdk/catalogue/model/manifest.h"

#include <gtest/gtest.h>

namespace vorl::sdk::catalogue {
namespace {

TEST(ManifestQueries, ServesForFallsBackToTheModulesTools) {
  Manifest m;
  m.Tools = {"orders", "refund"};
  Claim own;
  own.Name = "node-bar";
  // Copied while Serves is still empty, so the two claims differ only in that list.
  Claim listed = own;
  listed.Serves = {"status"};
  EXPECT_EQ(own.ServesFor(m), m.Tools);
  EXPECT_EQ(listed.ServesFor(m), Texts{"status"});
}

TEST(ManifestQueries, ClaimsSeatComparesWholeNames) {
  Manifest m;
  m.Claims.resize(2);
  m.Claims[0].Name = "node-reads";
  m.Claims[1].Name = "vorl-store";
  EXPECT_TRUE(m.ClaimsSeat("node-reads"));
  EXPECT_TRUE(m.ClaimsSeat("vorl-store"));
  // A prefix of a claimed name, another letter case and an empty name all fail.
  EXPECT_FALSE(m.ClaimsSeat("node"));
  EXPECT_FALSE(m.ClaimsSeat("Node-reads"));
  EXPECT_FALSE(m.ClaimsSeat(""));
}

}  // namespace
}  // namespace vorl::sdk::catalogue
