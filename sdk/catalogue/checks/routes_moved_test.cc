/*
 * Covers three separate readings of a manifest: routes that point at an endpoint the module does
 * not declare, the rules for a module marked moved, and who owns a resource's records. The first
 * two compare whole lists of sentences, so they fix both the order and the point at which a check
 * stops. The third compares the one word returned for each resource.
 */
#include <gtest/gtest.h>

#include "sdk/catalogue/checks/families.h"
#include "sdk/catalogue/checks/moved.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

TEST(RouteProblems, NamesOnlyEndpointsTheModuleDoesNotListenOn) {
  // The only endpoint declared in this test, so web is the one name a route may use.
  const std::string listens = R"("listens":[{"name":"web","port":80,"from":"vorl"}])";
  EXPECT_EQ(RouteProblems(*manifestFrom(R"({"module":"m",)" + listens + "}")), Texts{});
  // The lookup disregards blanks around the name, so " web " finds web. The next case shows that
  // the sentence still quotes the name as it was written, blank included.
  EXPECT_EQ(
      RouteProblems(*manifestFrom(R"({"module":"m",)" + listens + R"(,"contributes":{"route":{"endpoint":" web "}}})")),
      Texts{});
  EXPECT_EQ(
      RouteProblems(*manifestFrom(R"({"module":"m",)" + listens + R"(,"contributes":{"route":{"endpoint":" api"}}})")),
      Texts{R"(m routes a name to the endpoint " api", which it does not declare)"});
  // With several routes the sentence names the route by its key, where a single block is called "a
  // name". The number 5 and the blank text pass without a sentence, because neither names an
  // endpoint.
  EXPECT_EQ(RouteProblems(*manifestFrom(R"({"module":"m",)" + listens +
                                        R"(,"contributes":{"route":{"api":{"endpoint":"api"},"www":{"endpoint":"web"},)"
                                        R"("n":{"endpoint":5},"b":{"endpoint":"  "}}}})")),
            Texts{R"(m routes api to the endpoint "api", which it does not declare)"});
}

// The steps run in this order: handed without the mark, handed beside a build, no template, then
// the secrets. The first three cases all carry a secret family as well, yet get one sentence, so
// an early step ends the check.
TEST(MovedProblems, TheFirstThreeStepsAreEachTheWholeResult) {
  const std::string handed = R"("handed":{"source":"s","digest":"d","templates":{}})";
  const std::string build = R"("build":{"artifacts":[{"name":"files","kind":"archive","from":"files"}]})";
  const std::string family = R"("own-secrets":{"db-*":{"path":"/run/db","issued-by":"outside"}})";
  struct Case {
    std::string doc;
    Texts want;
  };
  // In the last case handed stands without a build and the module gets past the template step to
  // its secrets. The families share one sentence, sorted as a-*, b-* though written the other way
  // round; x and z get one each, also sorted, and y, issued by the vorl, gets none.
  const Case cases[] = {
      {R"({"module":"m"})", {}},
      {R"({"module":"m",)" + handed + "," + build + "," + family + "}",
       {"m carries what a moved module's build keeps (handed) and is not marked moved"}},
      {R"({"module":"m","moved":true,)" + handed + "," + build + "," + family + "}",
       {"m says handed in its repository: that is what its build keeps, never written by hand (dalme/hq ADR 0349 §2)"}},
      {R"({"module":"m","moved":true,"templates":"conf",)" + family + "}",
       {"m is marked moved and names no template: a moved module's files are filled from template files of its own, "
        "`\"template\": \"conf/<name>\"` (dalme/hq ADR 0349 §2)"}},
      {R"({"module":"m","moved":true,)" + handed +
           R"(,"own-secrets":{"b-*":{"path":"/b"},"a-*":{"path":"/a"},"z":{"path":"/z","issued-by":"outside"},)"
           R"("y":{"path":"/y","issued-by":"vorl"},"x":{"path":"/x","issued-by":"outside"}}})",
       {"m is marked moved and keeps a secret family (a-*, b-*): a moved module's secrets are handed by the vault by "
        "name, and a family's members are not yet (design 57 V4)",
        "m is marked moved and its secret x is issued outside the vorl: a value that may not be given is not yet "
        "handed by the vault (design 57 V4)",
        "m is marked moved and its secret z is issued outside the vorl: a value that may not be given is not yet "
        "handed by the vault (design 57 V4)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(movedProblems(manifestOf(c.doc)), c.want) << c.doc;
}

// Into is looked at first, so it wins when both keys are set. An empty or null into counts as not
// said, while the number 3 counts as said. Only the truth value true makes a seed; the text "true"
// leaves the resource owned.
TEST(OwnershipOf, IntoThenCreateOnceAsATruthValue) {
  EXPECT_EQ(ownershipOf(valuesOf(R"({"into":"x","create-once":true})")), "managed");
  EXPECT_EQ(ownershipOf(valuesOf(R"({"into":"","create-once":true})")), "seed");
  EXPECT_EQ(ownershipOf(valuesOf(R"({"into":null,"create-once":"true"})")), "owned");
  EXPECT_EQ(ownershipOf(valuesOf(R"({"into":3})")), "managed");
}

}  // namespace
}  // namespace vorl::sdk::catalogue
