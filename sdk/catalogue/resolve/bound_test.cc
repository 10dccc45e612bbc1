/*
 * Tests how a bound consumer is kept, moved or refused, with small hand-made catalogues and worlds
 * in place of a real resolution. The first test runs a table of single needs through keepBound and
 * compares one line of text; the second looks into the fields of the rebuilt needs and calls
 * boundNeed directly. The last covers the matching and naming helpers that the binding code relies
 * on. Nothing is shared between cases, as the world is built anew for each.
 */
#include "sdk/catalogue/resolve/bound.h"

#include <gtest/gtest.h>
#include <optional>

#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// db and db2 provide pg to the whole vorl and keep their consumers' data;
// local provides it on its node alone.
Shelf catalogue() {
  return {
      {"db", manifestFrom(R"({"module":"db","listens":[{"port":5432,"from":"vorl"}],
        "provides":[{"name":"pg","scope":"vorl","keeps-consumer-data":true,"identity":{"max":63,"in":"pg roles"}}],
        "serves":{"pg":{"host":"db"}}})")},
      {"db2", manifestFrom(R"({"module":"db2","provides":[{"name":"pg","scope":"vorl"}]})")},
      {"local", manifestFrom(R"({"module":"local","provides":["pg"]})")},
  };
}

// An empty address stands for a node off the private network. The served host carries the node's
// name, n2-db for n2, which tells an offer's values from those worked out from the manifest, where
// the host is db.
Provider provider(std::string node, std::string at, std::string module) {
  Values serves;
  // Reads node, so it has to run before the return below moves it away.
  serves["host"] = platform::json::Any::String(node + "-db");
  return Provider{.Node = std::move(node), .At = std::move(at), .Serves = serves, .Module = std::move(module)};
}

// What came of a need: where it is served from, whether it keeps data.
std::string summary(const Needed& need) {
  return need.From + "/" + need.Module + "@" + need.At + (need.KeepsData ? " keeps" : "");
}

// The consumer app sits on n1 and resolution has chosen n5/db. The other nodes each stand for one
// situation: n2 has a single reachable provider, n3 has one without an address, and n4 has two, so
// a binding to n4 without a module is ambiguous.
TEST(KeepBound, KeepsMovesOrRefusesABindingOnRecord) {
  const Needed chosen{.Name = "pg", .From = "n5", .At = "n5.internal", .For = "app", .Module = "db"};
  const struct {
    std::string_view name{};
    Needed need = Needed{};
    std::optional<Chosen> bound{};
    std::optional<Chosen> pin{};
    std::string nodeAt = "n1.internal";
    // Either the summary of the need passed on or the full sentence of the problem, never both.
    std::string want{};
    // How many bindings are reported as kept: 1 just where the need went back to its bound
    // provider, 0 where the choice stood or was refused.
    size_t kept = 0;
  } cases[] = {
      {.name = "a provision that keeps no data",
       .need = Needed{.Name = "cache", .From = "n5", .For = "app", .Module = "db"},
       .bound = Chosen{"n2", "db"},
       .want = "n5/db@"},
      {.name = "an operator's record",
       .need = Needed{.Name = "pg", .From = "rec", .ByRecord = true, .For = "app"},
       .bound = Chosen{"n2", "db"},
       .want = "rec/@"},
      {.name = "no binding on record", .need = chosen, .want = "n5/db@n5.internal keeps"},
      {.name = "a binding to the chosen node alone",
       .need = chosen,
       .bound = Chosen{"n5", ""},
       .want = "n5/db@n5.internal keeps"},
      {.name = "a binding to the chosen module",
       .need = chosen,
       .bound = Chosen{"n5", "db"},
       .want = "n5/db@n5.internal keeps"},
      {.name = "a pin of the new node",
       .need = chosen,
       .bound = Chosen{"n2", "db"},
       .pin = Chosen{"n5", ""},
       .want = "n5/db@n5.internal keeps"},
      {.name = "a pin of the new module",
       .need = chosen,
       .bound = Chosen{"n2", "db"},
       .pin = Chosen{"n5", "db"},
       .want = "n5/db@n5.internal keeps"},
      {.name = "a pin of another module",
       .need = chosen,
       .bound = Chosen{"n2", "db"},
       .pin = Chosen{"n5", "db2"},
       .want = "n2/db@n2.internal keeps",
       .kept = 1},
      {.name = "back to its provider here",
       .need = chosen,
       .bound = Chosen{"n1", "db"},
       .want = "n1/db@n1.internal keeps",
       .kept = 1},
      {.name = "back to its provider here, off the private network",
       .need = chosen,
       .bound = Chosen{"n1", "db"},
       .nodeAt = "",
       .want = "n1/db@127.0.0.1 keeps",
       .kept = 1},
      {.name = "its provider here is gone",
       .need = chosen,
       .bound = Chosen{"n1", "gone"},
       .want = "app on n1 is bound to n1/gone for \"pg\", which keeps its data, and gone no longer runs on n1 — it "
               "would move to n5/db, which holds none of it. Move its data and say so with `pin n1 pg n5 db`, or give "
               "n1 back what it provided"},
      {.name = "its provider here is not placed here",
       .need = chosen,
       .bound = Chosen{"n1", "db2"},
       .want = "app on n1 is bound to n1/db2 for \"pg\", which keeps its data, and db2 no longer runs on n1 — it "
               "would move to n5/db, which holds none of it. Move its data and say so with `pin n1 pg n5 db`, or give "
               "n1 back what it provided"},
      {.name = "its provider here offers it on the node only",
       .need = chosen,
       .bound = Chosen{"n1", "local"},
       .want = "app on n1 is bound to n1/local for \"pg\", which keeps its data, and local no longer runs on n1 — it "
               "would move to n5/db, which holds none of it. Move its data and say so with `pin n1 pg n5 db`, or give "
               "n1 back what it provided"},
      {.name = "back to its provider elsewhere",
       .need = chosen,
       .bound = Chosen{"n2", ""},
       .want = "n2/db@n2.internal keeps",
       .kept = 1},
      {.name = "two providers on its node",
       .need = chosen,
       .bound = Chosen{"n4", ""},
       .want = "app on n1 is bound to n4 for \"pg\", which keeps its data, and n4 no longer provides it — it would "
               "move to n5/db, which holds none of it. Move its data and say so with `pin n1 pg n5 db`, or give n4 "
               "back what it provided"},
      {.name = "its provider is off the private network",
       .need = chosen,
       .bound = Chosen{"n3", "db"},
       .want = "app on n1 is bound to n3/db for \"pg\", which keeps its data, and n1 and n3 are not both on the "
               "private network — it would move to n5/db, which holds none of it. Move its data and say so with `pin "
               "n1 pg n5 db`, or give n3 back what it provided"},
      {.name = "this node is off the private network",
       .need = chosen,
       .bound = Chosen{"n2", "db"},
       .nodeAt = "",
       .want = "app on n1 is bound to n2/db for \"pg\", which keeps its data, and n1 and n2 are not both on the "
               "private network — it would move to n5/db, which holds none of it. Move its data and say so with `pin "
               "n1 pg n5 db`, or give n2 back what it provided"},
  };
  const Shelf shelf = catalogue();
  // db2 is in the catalogue but not placed here, and local is placed but provides pg to its node
  // alone, so the two fail different parts of the same check.
  const ModuleTest here = [](std::string_view module) { return module == "db" || module == "local"; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    // Offers on n1 are left out on purpose: a binding to this node is judged by the catalogue and
    // the module test, not by the world's offers.
    world.Offered["pg"] = {provider("n2", "n2.internal", "db"), provider("n3", "", "db"),
                           provider("n4", "n4.internal", "db"), provider("n4", "n4.internal", "db2")};
    if (c.bound) world.Bound["app"][c.need.Name] = *c.bound;
    if (c.pin) world.Pinned["pg"] = *c.pin;
    const Node node{.Name = "n1", .At = c.nodeAt};
    // Only pg is named as keeping data, so the need for cache passes through without the mark even
    // though its record differs from the choice.
    KeptNeeds got = keepBound({c.need}, shelf, node, world, {"pg"}, here);
    // Needs and problems go into one string, so a case that wrongly gave both a need and a
    // sentence would fail the comparison too.
    std::string shown;
    for (const Needed& need : got.Needs) shown += summary(need);
    for (const std::string& problem : got.Problems) shown += problem;
    EXPECT_EQ(shown, c.want);
    // An ASSERT, as the next lines index the first entry.
    ASSERT_EQ(got.Kept.size(), c.kept);
    if (c.kept == 1) {
      // The entry records both sides: where the consumer stays and the n5/db it would otherwise
      // have moved to.
      EXPECT_EQ(got.Kept[0], (KeptBinding{"n1", "app", "pg", *c.bound, Chosen{"n5", "db"}}));
    }
  }
}

// Four needs for the same provision take three ways: app is bound to this node, web to n2, and ui,
// given twice, to n9, which offers nothing.
TEST(KeepBound, TheKeptNeedIsServedByTheBoundProvider) {
  const Shelf shelf = catalogue();
  const ModuleTest here = [](std::string_view module) { return module == "db"; };
  World world;
  world.Offered["pg"] = {provider("n2", "n2.internal", "db")};
  world.Offered["pg"][0].LeftOut = {"left"};
  world.Bound["app"]["pg"] = Chosen{"n1", "db"};
  world.Bound["web"]["pg"] = Chosen{"n2", "db"};
  world.Bound["ui"]["pg"] = Chosen{"n9", ""};
  // Sealed and Local are both set so that the difference shows: the local name belongs to the
  // consumer and is carried over, while the sealed value belongs to the replaced choice and is
  // not.
  const Needed app{.Name = "pg", .From = "n5", .Sealed = "s", .For = "app", .Local = "main", .Module = "db"};
  Needed web = app;
  web.For = "web";
  Needed ui = app;
  ui.For = "ui";
  KeptNeeds got = keepBound({app, web, ui, ui}, shelf, Node{.Name = "n1", .At = "n1.internal"}, world, {"pg"}, here);
  // app and web remain, in the order given; both needs of ui are dropped.
  ASSERT_EQ(got.Needs.size(), 2u);
  // On this node: its served values, credential and identity from the
  // manifest, and nothing else of the need it replaces.
  EXPECT_EQ(got.Needs[0].Sealed, "");
  EXPECT_EQ(got.Needs[0].Local, "main");
  EXPECT_EQ(got.Needs[0].CredentialForm, "pair");
  EXPECT_EQ(got.Needs[0].Identity, (IdentityBound{63, "pg roles"}));
  Result<std::string> serves = platform::json::Marshal(got.Needs[0].Serves);
  // The manifest's serves names the host alone; the port comes from what the module listens on.
  EXPECT_EQ(*serves, R"({"host":"db","port":5432})");
  // Elsewhere: what the provider serves there, with its sentences.
  EXPECT_EQ(got.Needs[1].Serves.at("host").AsString(), "n2-db");
  EXPECT_EQ(got.Needs[1].LeftOut, Texts{"left"});
  // The offer carries no identity bound. It is taken from db's manifest in this catalogue,
  // although the provider runs on n2.
  EXPECT_EQ(got.Needs[1].Identity, (IdentityBound{63, "pg roles"}));
  // One sentence for the consumer's two needs that cannot be kept.
  ASSERT_EQ(got.Problems.size(), 1u);
  EXPECT_TRUE(got.Problems[0].starts_with("ui on n1 is bound to n9 for \"pg\""));
  // A provider elsewhere missing from the catalogue takes the default bound.
  std::expected<Needed, std::string> far =
      boundNeed(app, Chosen{"n2", ""}, {}, Node{.Name = "n1", .At = "n1.internal"}, world, here);
  // The shelf passed in is empty, yet the need is still served: for another node the offer is
  // enough, and the manifest just adds the credential and identity facts.
  ASSERT_TRUE(far);
  EXPECT_EQ(far->Identity, DefaultIdentityBound());
  EXPECT_EQ(far->CredentialForm, "");
}

// Here an empty module means two things: in a Chosen it matches whatever module the node has,
// while in a Provider it is shown as the bare node name.
TEST(Chosen, MatchesAndNamesProviders) {
  const std::vector<Provider> where = {provider("beta", "", "web"), provider("alpha", "", ""),
                                       provider("alpha", "", "db")};
  // The names come out sorted, not in the order of the providers: alpha, then alpha/db, then
  // beta/web.
  EXPECT_EQ(providerNames(where), (Texts{"alpha", "alpha/db", "beta/web"}));
  EXPECT_EQ(among(Chosen{"alpha", ""}, where).size(), 2u);
  // Once a module is named, the provider on alpha with an empty module no longer matches.
  EXPECT_EQ(among(Chosen{"alpha", "db"}, where), (std::vector<Provider>{where[2]}));
  EXPECT_FALSE(matches(Chosen{"beta", "db"}, where[0]));
  const ModuleTest here = [](std::string_view module) { return module != "db2"; };
  // db2 provides pg too but fails the module test. local counts, although its scope is the node
  // alone.
  EXPECT_EQ(providersHere(catalogue(), here, "pg"), (Texts{"db", "local"}));
  EXPECT_EQ(providersHere(catalogue(), here, "db2"), Texts{});
  // A module answers to its own name as well as to what it provides, which is why db is found here
  // and db2, not being placed, is not found above.
  EXPECT_EQ(providersHere(catalogue(), here, "db"), Texts{"db"});
}

}  // namespace
}  // namespace vorl::sdk::catalogue
