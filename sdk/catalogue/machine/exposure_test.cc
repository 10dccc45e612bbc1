/*
 * Checks the readers of the port settings on small manifests written as JSON. Most cases lay one
 * placement object over a manifest and compare one string, which is either the result in text form
 * or the full sentence of the refusal. Success and failure share that string, so a case fails both
 * when a reader takes what it should refuse and when a refusal changes its wording. The last test
 * covers the helpers that find ports in single values and in manifests, which take no layers.
 */
#include "sdk/catalogue/machine/exposure.h"

#include <gtest/gtest.h>

#include "sdk/catalogue/testing/layer_test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// One listen named web on 8080 behind a container that publishes 8080:80,
// and an unpublished listen named api on 7000.
constexpr std::string_view kWeb = R"({"module":"web",
  "listens":[{"name":" web ","port":8080,"from":"vorl"},{"name":"api","port":7000,"from":"vorl"}],
  "resources":[{"id":"app","type":"container","ports":["8080:80/tcp"]}]})";
// Two containers that publish one inner port twice.
constexpr std::string_view kTwice = R"({"module":"twice",
  "resources":[{"id":"a","type":"container","ports":["8080:80"]},{"id":"b","type":"container","ports":[" 9090:80 "]}]})";
// The two mappings of kTwice behind a listen on their common inner port 80. The listen decides the
// outcome: moving 8080 succeeds for kTwice, but here it leads back to port 80, which two
// containers publish, and is refused.
constexpr std::string_view kTwiceListening = R"({"module":"twice","listens":[{"port":80,"from":"vorl"}],
  "resources":[{"id":"a","type":"container","ports":["8080:80"]},{"id":"b","type":"container","ports":["9090:80"]}]})";

// Gives a reader's result as one string to compare: the error text, or "port:value" pairs parted
// by single blanks. Pairs follow the ascending keys of the map, so a setting that names 8080
// before 7000 still prints 7000 first. An empty map prints as the empty string, which is how
// "nothing was set" appears in the tables.
template <class Map>
std::string shown(const Result<Map>& got) {
  if (!got) return got.error().Text();
  std::string out;
  for (const auto& [port, value] : *got) {
    if (!out.empty()) out += ' ';
    out += std::to_string(port) + ":";
    // The choice must be made at compile time, because std::to_string does not accept a string and
    // the other branch would not compile for the maps of sources and reaches.
    if constexpr (std::is_same_v<typename Map::mapped_type, std::string>)
      out += value;
    else
      out += std::to_string(value);
  }
  return out;
}

// A single layer whose settings are empty, so that a case is decided by its placement alone.
// Refusals quote the layer's name, so "node n1" here has to match the expected sentences.
std::vector<Layer> nodeLayer(std::string_view placement) { return {layerOf("node n1", "{}", placement)}; }

// The result is keyed by the port the module knows, not by the key the setting used. kWeb
// publishes 8080:80 and listens on 8080, so the keys "80" and "8080" both yield "8080:9090", and
// giving both is refused even when they agree. The two routes to a machine port differ in
// strictness: "ports" refuses 22, 70000 and a port no container publishes, while an endpoint's own
// block passes all three, as "7000:70000 8080:22" shows.
TEST(GivenPorts, MovesPublishedPortsOrRefuses) {
  const struct {
    std::string_view name, manifest;
    std::vector<Layer> layers;
    std::string want;
  } cases[] = {
      {"no layers", kWeb, {}, ""},
      {"layers without the keys", kWeb, nodeLayer(R"({"places":{}})"), ""},
      {"the inner port moves the listened end", kWeb, nodeLayer(R"({"ports":{"80":9090}})"), "8080:9090"},
      {"the machine port moves it too", kWeb, nodeLayer(R"({"ports":{"8080":9090}})"), "8080:9090"},
      {"a float is truncated", kWeb, nodeLayer(R"({"ports":{"8080":9090.7}})"), "8080:9090"},
      {"a later layer wins",
       kWeb,
       {layerOf("node n1", "{}", R"({"ports":{"8080":9090}})"), layerOf("node n1", "{}", R"({"ports":{"8080":9191}})")},
       "8080:9191"},
      {"the vorl's layer",
       kWeb,
       {layerOf("the vorl", "{}", R"({"ports":{"8080":9090}})")},
       "web: ports is given per node — a port is a fact about one machine; set it with --node"},
      {"not an object", kWeb, nodeLayer(R"({"ports":[9090]})"),
       "web: ports is a { port: machine-port } map, and \"node n1\" set it to something else"},
      {"a key that is no port", kWeb, nodeLayer(R"({"ports":{" 80":9090}})"),
       "web gives \" 80\" a port, which is not a port"},
      {"a port no container publishes", kWeb, nodeLayer(R"({"ports":{"7000":9090}})"),
       "web gives port 7000 a machine port, and no container of its publishes 7000 — the vorl cannot move a port the "
       "module does not publish; the software would go on listening where it was told to"},
      {"a machine port written as text", kWeb, nodeLayer(R"({"ports":{"8080":"9090"}})"),
       "web gives port 8080 the machine port 9090, which is not a port"},
      {"ssh's port", kWeb, nodeLayer(R"({"ports":{"8080":22}})"),
       "web gives port 8080 the machine port 22, which is ssh's — the one port a machine may never lose"},
      {"beyond the range", kWeb, nodeLayer(R"({"ports":{"8080":70000}})"),
       "web gives port 8080 the machine port 70000, which is not a port"},
      {"beyond 64 bits", kWeb, nodeLayer(R"({"ports":{"8080":1e300}})"),
       "web gives port 8080 the machine port 1e+300, which is not a port"},
      {"both ends of one mapping on one machine port", kWeb, nodeLayer(R"({"ports":{"80":9090,"8080":9090}})"),
       "web gives machine port 9090 to both its 80 and its 8080"},
      {"both ends of one mapping on two machine ports", kWeb, nodeLayer(R"({"ports":{"80":9090,"8080":9191}})"),
       "web gives 8080:80 the machine ports 9090 and 9191 — its 80 and its 8080 are the two ends of one mapping, and "
       "it is published once"},
      {"an endpoint and ports that disagree", kWeb,
       nodeLayer(R"({"endpoints":{"web":{"port":9090}},"ports":{"8080":9191}})"),
       "web puts its port 8080 on 9090 through endpoints and on 9191 through ports — one endpoint, two machine ports, "
       "and it is published once. Keep the endpoint's own block"},
      {"an endpoint and ports that agree", kWeb,
       nodeLayer(R"({"endpoints":{"web":{"port":9090}},"ports":{"8080":9090}})"), "8080:9090"},
      {"an endpoint's port is not ranged nor must be published", kWeb,
       nodeLayer(R"({"endpoints":{"api":{"port":70000},"web":{"port":22}}})"), "7000:70000 8080:22"},
      {"an endpoint's port written as text", kWeb, nodeLayer(R"({"endpoints":{"web":{"port":"9090"}}})"),
       "web puts the endpoint \"web\" on 9090, which is not a port"},
      {"an endpoint's port beyond 64 bits", kWeb, nodeLayer(R"({"endpoints":{"web":{"port":1e300}}})"),
       "web puts the endpoint \"web\" on 1e+300, which is not a port"},
      {"an inner port published twice", kTwice, nodeLayer(R"({"ports":{"80":1000}})"),
       "twice gives port 80 a machine port, and its containers publish 80 twice — as 8080:80 and as 9090:80; which one "
       "to move is not said"},
      {"its one machine port", kTwice, nodeLayer(R"({"ports":{"8080":1000}})"), "8080:1000"},
      {"its one machine port, listening on the inner end", kTwiceListening, nodeLayer(R"({"ports":{"8080":1000}})"),
       "twice gives port 80 a machine port, and its containers publish 80 twice — as 8080:80 and as 9090:80; which one "
       "to move is not said"},
  };
  for (const auto& c : cases) {
    // All cases fail on the same source line, so the case name is added to the failure message to
    // tell them apart.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(GivenPorts(*manifestFrom(c.manifest), c.layers)), c.want);
  }
}

// Runs three readers against kWeb, which listens on 8080 as web and on 7000 as api. The "reach"
// setting overrides an endpoint's block for the same port: web's block says public, the setting
// says both, and the answer is "7000:internal 8080:both". A port with both a reach and an expose
// is refused by Reaches, with a different sentence depending on whether the reach came from the
// setting or from a block.
TEST(Exposure, ReadsEachSettingAgainstTheListens) {
  // Picks the reader a case calls. Endpoints returns blocks instead of texts, so the three cannot
  // go through one common call.
  enum Reader { Expose, Reach, Blocks };
  const struct {
    std::string_view name;
    Reader reader;
    std::string_view placement;
    std::string want;
  } cases[] = {
      {"sources by port", Expose, R"({"expose":{"8080":"anywhere","7000":"vorl"}})", "7000:vorl 8080:anywhere"},
      {"expose not an object", Expose, R"({"expose":"all"})",
       "web: expose is a { port: source } map, and \"node n1\" set it to something else"},
      {"expose a key that is no port", Expose, R"({"expose":{"web":"vorl"}})",
       "web exposes \"web\", which is not a port"},
      {"expose a port not listened on", Expose, R"({"expose":{"81":"vorl"}})",
       "web exposes port 81, which it does not listen on — the setting reaches nothing"},
      {"expose a source that is none", Expose, R"({"expose":{"8080":null}})",
       "web exposes port 8080 as <nil>; it is \"vorl\", \"anywhere\", \"machine\" or \"local-network\""},
      {"reaches from blocks and the reach setting", Reach,
       R"({"endpoints":{"web":{"reach":"public"},"api":{"reach":"internal"}},"reach":{"8080":"both"}})",
       "7000:internal 8080:both"},
      {"reach and expose for one port", Reach, R"({"expose":{"8080":"vorl"},"reach":{"8080":"public"}})",
       "web sets both reach and expose for port 8080. They say the same thing in different words, and the filter "
       "would follow one while its names followed the other — which is what reach exists to stop. Keep reach"},
      {"an endpoint's reach and expose", Reach, R"({"expose":{"8080":"vorl"},"endpoints":{"web":{"reach":"public"}}})",
       "web says how far \"web\" reaches and also exposes port 8080. They say the same thing in different words; keep "
       "the endpoint's own block"},
      {"a reach that is no word", Reach, R"({"reach":{"8080":"far"}})",
       "web says port 8080 reaches far; a reach is machine, internal, public, both, local-network"},
      {"a reach of a port not listened on", Reach, R"({"reach":{"1":"public"}})",
       "web says how far port 1 reaches, which it does not listen on — the setting reaches nothing"},
      {"an endpoint's reach that is no word", Reach, R"({"endpoints":{"web":{"reach":3}}})",
       "web says the endpoint \"web\" reaches 3; a reach is machine, internal, public, both, local-network"},
      {"a label trimmed", Blocks, R"({"endpoints":{"web":{"label":"  www "}}})", "web:www"},
      {"a blank label", Blocks, R"({"endpoints":{"web":{"label":"  "}}})",
       "web gives the endpoint \"web\" a label that is not a name:   "},
      {"a label that is no text", Blocks, R"({"endpoints":{"web":{"label":["a"]}}})",
       "web gives the endpoint \"web\" a label that is not a name: [a]"},
      {"a key with a blank", Blocks, R"({"endpoints":{" web":{"label":"www"}}})",
       "web configures the endpoint \" web\", which it does not declare — the setting reaches nothing. It declares "
       "api, web"},
      {"a block that is none", Blocks, R"({"endpoints":{"web":"www"}})",
       "web: the endpoint \"web\" is configured with something that is not a block of settings"},
      {"endpoints not an object", Blocks, R"({"endpoints":[]})",
       "web: endpoints is a { endpoint: { … } } map, and \"node n1\" set it to something else"},
  };
  // One parsed manifest serves every case, as the readers take it by const reference.
  const auto web = manifestFrom(kWeb);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Layer> layers = nodeLayer(c.placement);
    if (c.reader == Expose) {
      EXPECT_EQ(shown(Exposure(*web, layers)), c.want);
    } else if (c.reader == Reach) {
      EXPECT_EQ(shown(Reaches(*web, layers)), c.want);
    } else {
      // A block has several members and cannot be printed by shown, so only its label is compared,
      // as "name:label". Nothing parts one block from the next, which is enough while each case
      // that succeeds yields a single block.
      auto blocks = Endpoints(*web, layers);
      std::string got = blocks ? "" : blocks.error().Text();
      if (blocks) {
        for (const auto& [name, block] : *blocks) got += name + ":" + block.Label;
      }
      EXPECT_EQ(got, c.want);
    }
  }
  // A later layer's block changes only the members it states.
  auto blocks = Endpoints(*web, {layerOf("the vorl", "{}", R"({"endpoints":{"web":{"label":"www","reach":"both"}}})"),
                                 layerOf("node n1", "{}", R"({"endpoints":{"web":{"port":9090}}})")});
  ASSERT_TRUE(blocks);
  // Label and reach come from the first layer and the port from the second. Were the later block
  // to replace the earlier one whole, label and reach would be empty here.
  EXPECT_EQ(blocks->at("web"), (Endpoint{.Port = 9090, .Label = "www", .Reach = "both"}));
  // Both sides are trimmed: the manifest declares " web " and the question is "web ".
  EXPECT_EQ(EndpointPort(*web, "web "), 8080);
  EXPECT_EQ(EndpointPort(*web, " "), std::nullopt);
}

// Covers reading a port from a JSON value, finding the machine side of a published port, and
// filling in the port of a named endpoint.
TEST(Exposure, PortsReadFromValues) {
  const struct {
    std::string_view json;
    std::optional<int64_t> want;
  } cases[] = {{"80", 80},
               {"80.9", 80},
               {"-1.5", -1},
               {R"("80")", std::nullopt},
               {"1e300", std::nullopt},
               {"9.3e18", std::nullopt},
               {"true", std::nullopt},
               {"null", std::nullopt}};
  // The largest 64-bit integer is about 9.22e18, so 9.3e18 is just past it and gives no port, as
  // 1e300 does. The negative -1.5 still gives -1, because only the type and the 64-bit limit are
  // checked. Digits in quotes are text and give none.
  for (const auto& c : cases) EXPECT_EQ(asPort(anyOf(c.json)), c.want) << c.json;

  // Mixes the forms an entry can take: with a protocol, with an address in front, with one port
  // alone, and an object that is no text at all. The second resource has a mapping but is a
  // service.
  const auto m = manifestFrom(R"({"module":"m","resources":[
    {"id":"a","type":"container","ports":["8080:80/tcp","127.0.0.1:9000:90","70",{"x":1}]},
    {"id":"b","type":"service","ports":["6000:60"]}]})");
  EXPECT_EQ(MachineSide(*m, 80), (MachinePort{80, false}));
  EXPECT_EQ(MachineSide(*m, 90), (MachinePort{9000, false}));
  EXPECT_EQ(MachineSide(*m, 9000), (MachinePort{9000, false}));
  // The entry "70" names no machine port, so 70 stands for itself and may be assigned another.
  EXPECT_EQ(MachineSide(*m, 70), (MachinePort{70, true}));
  // The mapping 6000:60 belongs to a service, so it does not count: 60 comes back as it is, with
  // nothing to assign.
  EXPECT_EQ(MachineSide(*m, 60), (MachinePort{60, false}));

  const EndpointPorts ports{{"web", 8080}};
  // The endpoint's name is trimmed before the lookup, and a name that is found wins over the
  // stated port 1.
  EXPECT_EQ(endpointPortOf(valuesOf(R"({"endpoint":" web","port":1})"), ports), 8080);
  // No endpoint is called api, so the stated port is used, with 1.5 cut to 1.
  EXPECT_EQ(endpointPortOf(valuesOf(R"({"endpoint":"api","port":1.5})"), ports), 1);
  EXPECT_EQ(endpointPortOf(valuesOf(R"({"endpoint":"api"})"), ports), std::nullopt);
  Values named = valuesOf(R"({"endpoint":"web "})");
  portOfEndpoint(&named, ports);
  // Only the port is added; the endpoint's text keeps its trailing blank.
  EXPECT_EQ(jsonOf(named), R"({"endpoint":"web ","port":8080})");
  Values stated = valuesOf(R"({"endpoint":"web","port":"x"})");
  portOfEndpoint(&stated, ports);
  // The member "port" counts as stated even though "x" is no port, so it is not replaced by 8080.
  EXPECT_EQ(jsonOf(stated), R"({"endpoint":"web","port":"x"})");
  // There is no result to compare; the call passes by returning.
  portOfEndpoint(nullptr, ports);
}

}  // namespace
}  // namespace vorl::sdk::catalogue
