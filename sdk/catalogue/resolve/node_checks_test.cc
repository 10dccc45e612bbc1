/*
 * Exercises the node checks on small manifests written as JSON and compares whole lists of
 * sentences, so wording and order are both fixed. Claims run through a table of cases against one
 * shared node, while capabilities and resources each use one set of modules in which several rules
 * meet. A change to a sentence or to the order of the checks in node_checks.cc has to be matched
 * here.
 */
#include "sdk/catalogue/resolve/node_checks.h"

#include <gtest/gtest.h>

#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

using Modules = std::vector<std::shared_ptr<const Manifest>>;

// The checks take a span of shared pointers to const manifests, so each parsed manifest is wrapped
// to fit the Modules vector.
std::shared_ptr<const Manifest> module(std::string_view json) {
  return std::make_shared<const Manifest>(manifestOf(json));
}

// The node for all claim cases but the siteless one. Its site s1 is what lets a site claim
// conflict at all.
const Node kHere{.Name = "n1", .Site = "s1"};

TEST(Capabilities, DeclaredThenImplied) {
  const Modules modules = {module(R"({"module":"box","capabilities":["gpu","tpm"],
                 "resources":[{"type":"container","id":"c","groups":["video"]}]})"),
                           module(R"({"module":"calm","resources":[{"type":"container","id":"c","groups":[]}]})")};
  // The tpm is present and gpu is listed as false, so the two ways of lacking a capability are
  // covered: gpu by its value, container-groups by its absence.
  const Node node{.Name = "n1", .Capabilities = {{"tpm", true}, {"gpu", false}}};
  EXPECT_EQ(impliedCapabilities(*modules[0]), Texts{"container-groups"});
  // An empty groups array implies nothing, which is why calm adds no sentence to the check of both
  // modules below.
  EXPECT_TRUE(impliedCapabilities(*modules[1]).empty());
  // Declared capabilities come before implied ones, and tpm drops out because the node has it.
  EXPECT_EQ(missingCapabilities(*modules[0], node), (Texts{"gpu", "container-groups"}));
  EXPECT_EQ(checkCapabilities(modules, node),
            (Texts{"box needs the capability \"gpu\" and n1 does not have it — this is the wrong machine, not a "
                   "missing module",
                   "box needs the capability \"container-groups\" and n1 does not have it — this is the wrong machine, "
                   "not a missing module"}));
}

// The kind stays empty, so such a claim is keyed by its seat alone. Without a site argument the
// holding has an empty site, which matters only for site scope.
Held holding(std::string claim, std::string scope, std::string node, std::string mod, std::string site = "") {
  return Held{.Claim = std::move(claim),
              .Scope = std::move(scope),
              .Node = std::move(node),
              .Module = std::move(mod),
              .Site = std::move(site)};
}

TEST(CheckClaims, PlacesAndRefuses) {
  const struct {
    std::string_view name;
    Modules modules;
    // These play different parts: a claim elsewhere is a rival that can cause a conflict, while a
    // holding is a record that decides who may be placed.
    std::vector<Held> elsewhere, holdings;
    // Placed and problems are checked apart because they are independent: a claim that conflicts
    // with another node is still placed, while one whose record names another module is neither
    // placed nor reported.
    Texts placed;  // module/claim
    Texts problems;
  } cases[] = {
      {"kinded pair differs",
       {module(R"({"module":"a","claims":[{"name":"node-hostname","kind":"x"}]})"),
        module(R"({"module":"b","claims":[{"name":"node-hostname","kind":"y"}]})")},
       {},
       {},
       {"a/node-hostname", "b/node-hostname"},
       {}},
      {"same key twice on the node",
       {module(R"({"module":"a","claims":[{"name":"node-hostname"}]})"),
        module(R"({"module":"b","claims":[{"name":"node-hostname"}]})")},
       {},
       {},
       {"a/node-hostname"},
       {"a and b both claim \"node-hostname\", and only one thing may hold it per node"}},
      {"one module claiming its seat twice contends with nobody",
       {module(R"({"module":"a","claims":[{"name":"node-hostname"},{"name":"node-hostname"}]})")},
       {},
       {},
       {"a/node-hostname", "a/node-hostname"},
       {}},
      {"record for another module here",
       {module(R"({"module":"a","claims":[{"name":"node-hostname"}]})")},
       {},
       {holding("node-hostname", "node", "n1", "other")},
       {},
       {}},
      {"two records at the scope",
       {module(R"({"module":"a","claims":[{"name":"vorl-store","scope":"vorl"}]})")},
       {},
       {holding("vorl-store", "vorl", "n1", "a"), holding("vorl-store", "vorl", "n2", "b")},
       {},
       {"\"vorl-store\" is on record as held by 2 assignments, and it is held once per vorl — `seat vorl-store --to "
        "<node>/<module>` records one"}},
      {"replicated seat on record twice",
       {module(R"({"module":"a","claims":[{"name":"vorl-dns-resolver","scope":"vorl"}]})")},
       {},
       {holding("vorl-dns-resolver", "vorl", "n1", "a"), holding("vorl-dns-resolver", "vorl", "n2", "b")},
       {"a/vorl-dns-resolver"},
       {}},
      {"node-scope records on other nodes count only here",
       {module(R"({"module":"a","claims":[{"name":"node-hostname"}]})")},
       {holding("node-hostname", "node", "n2", "a")},
       {holding("node-hostname", "node", "n1", "a"), holding("node-hostname", "node", "n2", "a"),
        holding("node-hostname", "node", "n3", "a")},
       {"a/node-hostname"},
       {}},
      {"vorl conflict without a record",
       {module(R"({"module":"a","claims":[{"name":"vorl-store","scope":"vorl"}]})")},
       {holding("vorl-store", "vorl", "n2", "b")},
       {},
       {"a/vorl-store"},
       {"a on n1 claims \"vorl-store\", which b on n2 already holds — one per vorl. Nothing is on record for it; "
        "`seat vorl-store --to n2/b` records the holder, and the other assignment then stands beside it, eligible and "
        "silent"}},
      {"vorl conflict with a record naming this assignment",
       {module(R"({"module":"a","claims":[{"name":"vorl-store","scope":"vorl"}]})")},
       {holding("vorl-store", "vorl", "n2", "b")},
       {holding("vorl-store", "vorl", "n1", "a")},
       {"a/vorl-store"},
       {}},
      {"site conflict at the same site only",
       {module(R"({"module":"a","claims":[{"name":"node-resolver","scope":"site"}]})")},
       {holding("node-resolver", "site", "n2", "b", "s1"), holding("node-resolver", "site", "n3", "c", "s2"),
        holding("node-resolver", "node", "n4", "d", "s1")},
       {},
       {"a/node-resolver"},
       {"a on n1 claims \"node-resolver\", which b on n2 already holds at s1 — one per site"}},
  };
  for (const auto& c : cases) {
    // In the site case only b on n2 conflicts. The claim of c is found under the same key but lies
    // at s2, and that of d is filed under node scope, so the lookup for site scope does not return
    // it.
    const CheckedClaims got = checkClaims(c.modules, kHere, c.elsewhere, c.holdings);
    Texts placed;
    for (const Held& h : got.Placed) {
      placed.push_back(h.Module + "/" + h.Claim);
      // The rivals and records carry other nodes and sites, so this shows that a placed claim is
      // stamped with the node being checked.
      EXPECT_EQ(h.Node, "n1");
      EXPECT_EQ(h.Site, "s1");
    }
    EXPECT_EQ(placed, c.placed) << c.name;
    EXPECT_EQ(got.Problems, c.problems) << c.name;
  }
  // A node that names no site has no site conflict.
  const Modules one = {module(R"({"module":"a","claims":[{"name":"x","scope":"site"}]})")};
  // Both sites are empty and therefore equal, so comparing them alone would report a conflict. The
  // check that the node names a site prevents it.
  const CheckedClaims siteless = checkClaims(one, Node{.Name = "n1"}, {holding("x", "site", "n2", "b", "")}, {});
  EXPECT_TRUE(siteless.Problems.empty());
  EXPECT_EQ(heldKey("node-hostname", "k"), "node-hostname/k");
  // A name that stands for no built-in seat is its own key, and an empty kind adds no slash.
  EXPECT_EQ(heldKey("not-a-seat", ""), "not-a-seat");
}

TEST(CheckResources, ClashingDeclarations) {
  // Module a is placed first, b clashes with it in several ways, and c shares a unit and reads
  // paths that b declares. The home that only b sets, the package git that only b declares and the
  // access to /srv/none have no counterpart and must stay silent.
  const Modules modules = {
      module(R"({"module":"a","resources":[{"type":"service","id":"s","unit":"web.service"},
                 {"type":"directory","id":"data"},
                 {"type":"file","id":"f","path":"${dir:data}/conf"},
                 {"type":"user","id":"u","name":"web","shell":"/bin/sh"},
                 {"type":"package","id":"p","package":"curl","absent":true}],
                 "accesses":[{"id":"own","path":"/var/lib/a/data"}]})"),
      module(R"({"module":"b","resources":[{"type":"service","id":"s","unit":"web.service"},
                 {"type":"user","id":"u","name":"web","shell":"/bin/bash","home":"/home/web"},
                 {"type":"package","id":"p","package":"curl"},
                 {"type":"package","id":"q","package":"git","absent":false}],
                 "facts":{"conf":{"path":"/var/lib/a/data/conf","template":"t"},
                          "mine":{"path":"/srv/b","template":"t"},
                          "home":{"path":"/var/lib/a/data","template":"t","home":true}}})"),
      module(R"({"module":"c","resources":[{"type":"service","id":"s","unit":"web.service"}],
                 "accesses":[{"id":"x","path":"/var/lib/a/data/conf"},{"id":"y","path":"/srv/b"},
                             {"id":"z","path":"/srv/none"}]})"),
  };
  // Clashes come in module order, and within b its resources come before its facts. Package and
  // access problems follow. The path of a is filled to /var/lib/a/data/conf and meets the fact of
  // b there, which makes b the owner that the access of c is told about. The fact of b marked as
  // home shares the path of a's data directory without a clash, so a is still its owner when its
  // own access is checked.
  EXPECT_EQ(checkResources(modules),
            (Texts{
                "a and b both declare the unit \"web.service\"",
                "a and b both set the shell of the user \"web\"",
                "a and b both declare the path \"/var/lib/a/data/conf\"",
                "b and c both declare the unit \"web.service\"",
                "a declares the package \"curl\" absent and b declare it present (dalme/hq ADR 0303)",
                "a both owns and accesses \"/var/lib/a/data\" — it is one or the other",
                "c accesses \"/var/lib/a/data/conf\", which b declares it owns — shared data is the operator's, owned "
                "by no module (dalme/hq ADR 0051)",
                "c accesses \"/srv/b\", which b declares it owns — shared data is the operator's, owned by no module "
                "(dalme/hq ADR 0051)",
            }));
}

}  // namespace
}  // namespace vorl::sdk::catalogue
