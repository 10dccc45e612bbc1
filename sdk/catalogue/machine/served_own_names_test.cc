/*
 * Checks the port move, the composing of names and the filling of placeholders, first one by one
 * and then chained as for a provider on another node. Manifests and values are parsed from JSON,
 * and most results are compared as printed JSON, whose keys come out sorted rather than as
 * written. The ServedOwnNames tests share kSite, whose served keys pose different placeholder
 * cases; the Resolution's fields choose the node and the layers choose the settings. Messages are
 * compared in full, so rewording one in the code means changing it here too.
 */
#include "sdk/catalogue/machine/served_own_names.h"

#include <gtest/gtest.h>

#include "sdk/catalogue/machine/settings_layers.h"
#include "sdk/catalogue/testing/layer_test_util.h"

namespace vorl::sdk::catalogue {
namespace {

TEST(ServedOn, MovesThePortToTheGivenMachinePort) {
  const auto db = manifestFrom(R"({"module":"db","listens":[{"port":5432,"from":"vorl"}],
    "serves":{"sql":{"port":"5432","host":"h"},"other":{"port":5432}}})");
  // "pg" is not served at all, so the result starts empty and the single listen alone supplies the
  // port.
  EXPECT_EQ(jsonOf(ServedOn(*db, "pg", {})), R"({"port":5432})");
  EXPECT_EQ(jsonOf(ServedOn(*db, "pg", {{5432, 6543}})), R"({"port":6543})");
  // The port is text here, not a number: it stays "5432" although ports has an entry for 5432, and
  // the listen does not step in.
  EXPECT_EQ(jsonOf(ServedOn(*db, "sql", {{5432, 6543}})), R"({"host":"h","port":"5432"})");
  // Ports without an entry for 5432 leave the number alone.
  EXPECT_EQ(jsonOf(ServedOn(*db, "other", {{1, 2}})), R"({"port":5432})");
  EXPECT_EQ(jsonOf(ServedOn(*db, "other", {{5432, 6543}})), R"({"port":6543})");
  const auto two = manifestFrom(
      R"({"module":"two","listens":[{"port":1,"from":"vorl"},{"port":2,"from":"vorl"}],"serves":{"x":{"a":1}}})");
  // Two listens and no served port: nothing is added, even though ports would move port 1.
  EXPECT_EQ(jsonOf(ServedOn(*two, "x", {{1, 3}})), R"({"a":1})");
}

TEST(ComposeName, NamesFollowTheReachAndTheLabel) {
  // The chain under test goes from endpoint "web" to port 8080 to the reach stated for 8080.
  const EndpointPorts ports{{"web", 8080}};
  // The spaces around www check that the label is trimmed before it is joined to a domain.
  const std::string_view word = R"({"endpoint":"web","label":" www "})";
  const std::string_view whole = R"({"endpoint":"web","label":"@"})";
  const std::string_view stated = R"({"endpoint":"web","label":"www","name":"mine"})";
  // An empty reach stands for a port with no reach stated, where both names are composed. The
  // stated name gives the same result in every row, since the reach plays no part once "name" is
  // there.
  const struct {
    std::string_view reach;
    // The names composed of the word, of "@" and of a stated name.
    std::string_view fromWord, fromWhole, fromStated;
  } cases[] = {
      {"", R"("internal-name":"www.n1.internal","name":"www.example.org")",
       R"("internal-name":"n1.internal","name":"example.org")", R"("name":"mine")"},
      {"machine", "", "", R"("name":"mine")"},
      {"internal", R"("internal-name":"www.n1.internal")", R"("internal-name":"n1.internal")", R"("name":"mine")"},
      {"local-network", R"("internal-name":"www.n1.internal")", R"("internal-name":"n1.internal")", R"("name":"mine")"},
      {"public", R"("name":"www.example.org")", R"("name":"example.org")", R"("name":"mine")"},
      {"both", R"("internal-name":"www.n1.internal","name":"www.example.org")",
       R"("internal-name":"n1.internal","name":"example.org")", R"("name":"mine")"},
  };
  auto names = [&](std::string_view doc, std::string_view reach, std::string_view publicDomain = "example.org") {
    Values values = valuesOf(doc);
    std::map<int64_t, std::string> reaches;
    // An empty reach adds no entry at all, rather than an entry with an empty text, which would
    // want neither name.
    if (!reach.empty()) reaches[8080] = reach;
    composeName(&values, publicDomain, "n1.internal", reaches, ports, {});
    std::string out;
    // This order matches the expected fragments in the table; a name that was not composed adds
    // nothing, so no names give an empty string.
    for (const char* key : {"internal-name", "name"}) {
      if (auto found = values.find(key); found != values.end()) {
        if (!out.empty()) out += ',';
        out += "\"" + std::string(key) + "\":\"" + found->second.AsString() + "\"";
      }
    }
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reach);
    EXPECT_EQ(names(word, c.reach), c.fromWord);
    EXPECT_EQ(names(whole, c.reach), c.fromWhole);
    EXPECT_EQ(names(stated, c.reach), c.fromStated);
  }
  // Without a public domain only the internal name is composed, although no reach forbids the
  // public one.
  EXPECT_EQ(names(word, "", ""), R"("internal-name":"www.n1.internal")");
  // A label of blanks is empty once trimmed, so it composes nothing rather than ".example.org".
  EXPECT_EQ(names(R"({"endpoint":"web","label":"  "})", ""), "");
  // A label that is a number counts as no label.
  EXPECT_EQ(names(R"({"endpoint":"web","label":3})", ""), "");
  // An endpoint block's label replaces the one written.
  Values values = valuesOf(word);
  // The empty internal domain keeps "internal-name" out, so the result shows just the replaced
  // label and the public name made from it.
  composeName(&values, "example.org", "", {}, ports, {{"web", Endpoint{.Label = "api"}}});
  EXPECT_EQ(jsonOf(values), R"({"endpoint":"web","label":"api","name":"api.example.org"})");
}

// A module whose route contribution names its endpoint, with two blocks by
// local name for dns, serving names through both.
constexpr std::string_view kSite = R"({"module":"site",
  "listens":[{"name":"web","port":8080,"from":"vorl"}],
  "resources":[{"id":"app","type":"container","ports":["8080"]}],
  "settings":{"public-port":{"kind":"preference","default":443,"why":"https"}},
  "contributes":{"route":{"endpoint":"web","label":"${setting:route-label}"},
                 "dns":{"api":{"endpoint":"web","label":"api"},"admin":{"label":"admin","name":"adm.example.net"}}},
  "serves":{"site":{"url":"https://${bound:route:name}:${setting:public-port}/","port":8080,
                    "inner":"${bound:route:internal-name}","admin":"${bound:dns:name-admin}",
                    "api":"${bound:dns:internal-name-api}","both":"${bound:route:name} ${bound:route:nope}",
                    "fallback":"${bound:route:name|default:localhost}","plain":"x"}}})";

TEST(ServedOwnNames, FillsOwnNamesOrLeavesTheKeyOut) {
  const auto site = manifestFrom(kSite);
  // The route's label is a setting placeholder, so without this layer the route contribution could
  // not be composed.
  const std::vector<Layer> layers = {layerOf("node n1", R"({"route-label":"www"})")};
  const Resolution here{.Node = "n1", .At = "n1.internal", .PublicDomain = "example.org"};

  Result<ServedNames> got = here.ServedOwnNames(*site, "site", site->Serves.at("site"), WithDefaults(*site, layers));
  ASSERT_TRUE(got) << got.error().Text();
  // "url" gets its own name but keeps ${setting:public-port}, since filling own names does not
  // fill settings in served values. "admin" is the stated adm.example.net, and the number in
  // "port" passes through untouched.
  EXPECT_EQ(jsonOf(got->Serves),
            R"({"admin":"adm.example.net","api":"api.n1.internal","inner":"www.n1.internal","plain":"x","port":8080,)"
            R"("url":"https://www.example.org:${setting:public-port}/"})");
  // "both" is dropped for route:nope although its route:name could be filled. "fallback" is
  // dropped although route has a name, because of the part after the bar. The lines follow the
  // sorted order of the served keys.
  EXPECT_EQ(got->LeftOut,
            (Texts{"site serves site without \"both\": it names ${bound:route:nope}, and n1 composes no such name for "
                   "site (it has no public domain, or the endpoint is not reached publicly) (dalme/hq ADR 0346)",
                   "site serves site without \"fallback\": it names ${bound:route:name|default:localhost}, and n1 "
                   "composes no such name for site (it has no public domain, or the endpoint is not reached publicly) "
                   "(dalme/hq ADR 0346)"}));

  // Without a node name and a public domain: "this machine", and the
  // internal name of whoever serves the requirement.
  Resolution nameless{.At = "self.internal"};
  // The need's address takes the place of self.internal for names contributed to route.
  nameless.Needs.push_back(Needed{.Name = "route", .At = "proxy.internal"});
  got = nameless.ServedOwnNames(
      *site, "site", valuesOf(R"({"url":"${bound:route:name}","in":"${bound:route:internal-name}"})"), layers);
  ASSERT_TRUE(got) << got.error().Text();
  // "url" is gone because an empty PublicDomain composes no public name, while "in" is filled
  // under the need's address.
  EXPECT_EQ(jsonOf(got->Serves), R"({"in":"www.proxy.internal"})");
  EXPECT_EQ(got->LeftOut,
            (Texts{"site serves site without \"url\": it names ${bound:route:name}, and this machine composes no such "
                   "name for site (it has no public domain, or the endpoint is not reached publicly) (dalme/hq ADR "
                   "0346)"}));

  // A contribution that cannot be composed fails the whole, naming it.
  const std::vector<Layer> broken = {layerOf("node n1", R"({"route-label":"www"})", R"({"reach":{"8080":"far"}})")};
  got = here.ServedOwnNames(*site, "site", site->Serves.at("site"), broken);
  ASSERT_FALSE(got);
  // dns is composed before route, and its admin block before api, so admin is the one named. Its
  // stated name does not spare it, as the reaches are read before the names are composed.
  EXPECT_EQ(
      got.error().Text(),
      "site contributing admin to dns: site says port 8080 reaches far; a reach is machine, internal, public, both, "
      "local-network");
  // Served values without an own-name placeholder come back as given: the
  // contributions are not composed at all.
  got = here.ServedOwnNames(*site, "site", valuesOf(R"({"plain":"${bound:Route:name}","n":1})"), broken);
  // The capital in "Route" keeps the text from matching, so nothing is composed and the broken
  // reach, which failed the call above, goes unnoticed.
  ASSERT_TRUE(got);
  EXPECT_EQ(jsonOf(got->Serves), R"({"n":1,"plain":"${bound:Route:name}"})");
  EXPECT_TRUE(got->LeftOut.empty());
}

TEST(ServedOwnNames, OwnNamesFlattenByLocalName) {
  const auto site = manifestFrom(kSite);
  const Resolution here{.Node = "n1", .At = "n1.internal", .PublicDomain = "example.org"};
  // No layers are needed here: the labels of the dns blocks are plain texts, unlike the route's.
  Result<Values> own = here.ownNames(*site, "dns", {});
  ASSERT_TRUE(own) << own.error().Text();
  // admin states its own name and so has no "internal-name"; api gets both from its label.
  EXPECT_EQ(jsonOf(*own), R"({"names":{"admin":{"name":"adm.example.net"},"api":{"internal-name":"api.n1.internal",)"
                          R"("name":"api.example.org"}}})");
  OwnNameFacts facts;
  withOwnNames(facts, *own);
  // The flattened facts therefore have no "internal-name-admin", and a placeholder asking for it
  // would stay unfilled.
  EXPECT_EQ(facts, (OwnNameFacts{{"internal-name-api", "api.n1.internal"},
                                 {"name-admin", "adm.example.net"},
                                 {"name-api", "api.example.org"}}));
  // route stands among the single contributions and dns among those by local name; both shapes are
  // gathered into one sorted list.
  EXPECT_EQ(requirementsContributedTo(*site), (Texts{"dns", "route"}));
  // The route's label is a setting nothing sets without the node's layer.
  Result<Values> unset = here.ownNames(*site, "route", {});
  ASSERT_FALSE(unset);
  // The opening words appear twice because composed puts them before an error that already begins
  // with them. The ending says no setting is set although public-port has a default, since default
  // layers are not counted there.
  EXPECT_EQ(unset.error().Text(),
            "site contributing to route: site contributing to route says ${setting:route-label} for \"label\", and "
            "nothing sets \"route-label\" — an operator's value is the assignment's, never the definition's (dalme/hq "
            "ADR 0112); no "
            "setting is set for this module");
}

// What the planner does for a provider on another node: served values on
// its machine port, settled over its layers, its own names filled.
TEST(ServedOwnNames, ServedOnThenSettleThenOwnNames) {
  const auto site = manifestFrom(kSite);
  // The first layer sets the label and the node's own layer moves 8080 to 9090, so the two are
  // combined from different layers.
  const std::vector<Layer> layers = {layerOf("the vorl", R"({"route-label":"www"})"),
                                     layerOf("node n2", "{}", R"({"ports":{"8080":9090}})")};
  const Resolution there{.Node = "n2", .At = "n2.internal", .PublicDomain = "n2.example.org"};
  Result<Ports> ports = GivenPorts(*site, layers);
  ASSERT_TRUE(ports) << ports.error().Text();
  // The defaults bring in 443 for public-port; without them Settle would fail on the placeholder
  // in "url".
  const std::vector<Layer> withDefaults = WithDefaults(*site, layers);
  // Settle replaces the setting placeholders and leaves the "${bound:…}" ones as they are for the
  // next step.
  Result<Values> settled = Settle(ServedOn(*site, "site", *ports), withDefaults);
  ASSERT_TRUE(settled) << settled.error().Text();
  Result<ServedNames> served = there.ServedOwnNames(*site, "site", std::move(*settled), withDefaults);
  ASSERT_TRUE(served) << served.error().Text();
  // Both kinds of placeholder are now filled: www from the shared layer under n2's public domain,
  // and 443 from the default.
  EXPECT_EQ(served->Serves.at("url").AsString(), "https://www.n2.example.org:443/");
  // Served as 8080 and moved by ServedOn, the port is still a number after the later steps.
  EXPECT_EQ(served->Serves.at("port").Literal(), "9090");
  EXPECT_EQ(served->Serves.at("inner").AsString(), "www.n2.internal");
  // These are "both" and "fallback" again: their placeholders cannot be filled on this node
  // either.
  EXPECT_EQ(served->LeftOut.size(), 2u);
}

}  // namespace
}  // namespace vorl::sdk::catalogue
