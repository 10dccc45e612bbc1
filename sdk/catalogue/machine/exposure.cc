/*
 * Works out from the settings layers how far a module's ports reach and which machine ports they
 * take, checked against the manifest's listens and its containers' published ports. Exposure,
 * Endpoints, Reaches and GivenPorts walk the layers in order, let later layers override earlier
 * ones, and return the first fault instead of a partial result. Endpoints builds on Exposure,
 * Reaches on both, and GivenPorts joins the ports from Endpoints with the ports setting. The
 * helpers before them reduce container port entries to pairs of machine and inner port.
 */
#include "sdk/catalogue/machine/exposure.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/fmt/fmt.h"
#include "platform/text/text.h"
#include "platform/text/whole.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

namespace {

using json::Any;
using platform::fmt::Sprintf;
using platform::fmt::TrimSpace;
using platform::text::ParseWhole;

std::set<int64_t> listened(const Manifest& m) {
  std::set<int64_t> ports;
  for (const Listening& listen : m.Listens) ports.insert(listen.Port);
  return ports;
}

// The placement member of the layer, or null when it does not set it.
const Any* placementOf(const Layer& layer, std::string_view key) {
  // The pointer leads into the layer itself, so it is good only as long as the layer lives and is
  // unchanged.
  auto found = layer.Placement.find(key);
  return found == layer.Placement.end() ? nullptr : &found->second;
}

// The kind is tested before the string is read, and the match is exact: " vorl" with a leading
// space is not "vorl".
bool isOneOf(const Any& value, const Texts& words) {
  return value.Kind() == json::Kind::String && std::find(words.begin(), words.end(), value.AsString()) != words.end();
}

std::string joined(const Texts& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ", ";
    out += word;
  }
  return out;
}

// Puts a value into text whatever its kind, so a port written as the number 80 and one written as
// "80" go through the same parser.
std::string printed(const Any& value) { return Sprintf("%v", value); }

// The trimmed non-empty listen names, sorted, joined by ", ".
std::string spokenEndpoints(const Manifest& m) {
  // The set does the sorting and also drops a name that two listens share.
  std::set<std::string> names;
  for (const Listening& listen : m.Listens) {
    if (std::string_view name = TrimSpace(listen.Name); !name.empty()) names.emplace(name);
  }
  if (names.empty()) return "no endpoints by name";
  return joined(Texts(names.begin(), names.end()));
}

struct Mapping {
  int64_t outer = 0, inner = 0;
  std::string address{};
};

// A published entry "[address:]outer:inner[/protocol]".
std::optional<Mapping> mapping(std::string_view written) {
  written = TrimSpace(written);
  if (size_t slash = written.rfind('/'); slash != std::string_view::npos) written = written.substr(0, slash);
  std::vector<std::string_view> parts = platform::text::Split(written, ":");
  // A bare port such as "80" has no outer side and is no mapping; publishedPorts deals with it
  // separately.
  if (parts.size() < 2) return std::nullopt;
  std::optional<int64_t> inner = ParseWhole(parts[parts.size() - 1]);
  std::optional<int64_t> outer = ParseWhole(parts[parts.size() - 2]);
  if (!inner || !outer) return std::nullopt;
  Mapping out{.outer = *outer, .inner = *inner};
  // Puts back the colons that the split removed from the address, so "[::1]:8080:80" yields
  // "[::1]" again.
  for (size_t i = 0; i + 2 < parts.size(); ++i) {
    if (i > 0) out.address += ':';
    out.address += parts[i];
  }
  return out;
}

bool isContainer(const Values& resource) {
  auto type = resource.find("type");
  return type != resource.end() && printed(type->second) == "container";
}

// The published-port entries of the container resources, in order, each
// printed in its default form and trimmed.
template <class Visit>
void publishedEntries(const Manifest& m, Visit visit) {
  for (const Values& resource : m.Resources) {
    if (!isContainer(resource)) continue;
    auto ports = resource.find("ports");
    // Ports that are missing or not a list count as nothing published; no fault is raised here.
    if (ports == resource.end() || !ports->second.IsArray()) continue;
    for (const Any& entry : ports->second.Items()) {
      std::string text = printed(entry);
      visit(std::string(TrimSpace(text)));
    }
  }
}

std::vector<publishing> publishedPorts(const Manifest& m) {
  std::vector<publishing> out;
  publishedEntries(m, [&](const std::string& entry) {
    if (std::optional<Mapping> mapped = mapping(entry)) {
      out.push_back({mapped->outer, mapped->inner});
      return;
    }
    // A bare "80/tcp" stands for the same port on both sides and becomes {80, 80}. An entry that
    // is neither a mapping nor a whole number is left out.
    std::string_view bare = entry;
    if (size_t slash = bare.rfind('/'); slash != std::string_view::npos) bare = bare.substr(0, slash);
    if (std::optional<int64_t> n = ParseWhole(TrimSpace(bare))) out.push_back({*n, *n});
  });
  return out;
}

using Published = std::map<int64_t, std::vector<publishing>>;

Status oneMapping(std::string_view module, int64_t port, const std::vector<publishing>& publishes) {
  // Compares each mapping with the first, so an empty list and exact repeats pass. "53:53/tcp" and
  // "53:53/udp" are one mapping here, since the protocol is already gone, while 8080:80 and
  // 8081:80 are two and fail.
  for (const publishing& p : publishes) {
    if (p != publishes.front()) {
      return Fail(
          Sprintf("%s gives port %d a machine port, and its containers publish %d twice — as %s and as %s; which one "
                  "to move is "
                  "not said",
                  module, port, port, publishes.front(), p));
    }
  }
  return Ok();
}

const std::vector<publishing>& publishedAt(const Published& published, int64_t port) {
  // Gives the callers something to refer to for an unpublished port without adding an entry to the
  // map.
  static const std::vector<publishing> none;
  auto found = published.find(port);
  return found == published.end() ? none : found->second;
}

}  // namespace

std::string publishing::String() const {
  // Writes a mapping as a port entry would: {80, 80} as "80" and {8080, 80} as "8080:80".
  return machine == inner ? std::to_string(inner) : std::to_string(machine) + ":" + std::to_string(inner);
}

// Takes JSON numbers alone, so the string "80" is no port. The range is not checked here: 0 and
// 70000 pass, and a caller that needs 1 to 65535 must test for it.
std::optional<int64_t> asPort(const Any& value) {
  if (value.Kind() != json::Kind::Number) return std::nullopt;
  // Reading the literal first keeps large whole numbers exact. Other numbers go through a double
  // and lose their fraction, so 80.9 gives 80.
  if (std::optional<int64_t> whole = ParseWhole(value.Literal())) return whole;
  std::optional<double> d = value.AsDouble();
  if (!d) return std::nullopt;
  // The test that follows is written as a negation so that NaN, which fails both comparisons, is
  // turned away too; converting it or an out-of-range value to an integer would be undefined.
  const double cut = std::trunc(*d);
  // Only a value inside the range converts; 2^63 itself is outside.
  if (!(cut >= -9223372036854775808.0 && cut < 9223372036854775808.0)) return std::nullopt;
  return static_cast<int64_t>(cut);
}

EndpointPorts endpointPorts(const Manifest& m) {
  EndpointPorts out;
  for (const Listening& listen : m.Listens) {
    // Listens with a blank name are left out, and if a name is repeated the later listen's port
    // stands.
    if (std::string_view name = TrimSpace(listen.Name); !name.empty())
      out.insert_or_assign(std::string(name), listen.Port);
  }
  return out;
}

std::optional<int64_t> EndpointPort(const Manifest& m, std::string_view name) {
  name = TrimSpace(name);
  // Without this a blank name would match the first unnamed listen. A name that is repeated
  // answers with the first listen that bears it.
  if (name.empty()) return std::nullopt;
  for (const Listening& listen : m.Listens) {
    if (TrimSpace(listen.Name) == name) return listen.Port;
  }
  return std::nullopt;
}

std::optional<int64_t> endpointPortOf(const Values& values, const EndpointPorts& ports) {
  // A known endpoint outranks a stated port: with "http" declared on 80,
  // {"endpoint":"http","port":9} gives 80. If the endpoint is unknown or not a string, the port
  // member decides and the answer is 9.
  if (auto endpoint = values.find("endpoint");
      endpoint != values.end() && endpoint->second.Kind() == json::Kind::String) {
    if (auto port = ports.find(TrimSpace(endpoint->second.AsString())); port != ports.end()) return port->second;
  }
  if (auto port = values.find("port"); port != values.end()) return asPort(port->second);
  return std::nullopt;
}

void portOfEndpoint(Values* values, const EndpointPorts& ports) {
  // A port that is already there is left alone, whatever its value, so a second call changes
  // nothing.
  if (values == nullptr || values->contains("port")) return;
  auto endpoint = values->find("endpoint");
  if (endpoint == values->end() || endpoint->second.Kind() != json::Kind::String) return;
  auto port = ports.find(TrimSpace(endpoint->second.AsString()));
  if (port != ports.end()) (*values)["port"] = Any::Number(std::to_string(port->second));
}

MachinePort MachineSide(const Manifest& m, int64_t port) {
  std::optional<MachinePort> answer;
  publishedEntries(m, [&](const std::string& entry) {
    // The walk over the entries cannot be stopped, so once there is an answer the remaining visits
    // do nothing and the first match stands.
    if (answer) return;
    std::vector<std::string_view> parts = platform::text::Split(entry, ":");
    if (parts.size() == 1) {
      // An entry that does not parse gives an empty optional, which equals no port.
      if (ParseWhole(parts[0]) == port) answer = MachinePort{port, true};
      return;
    }
    std::optional<int64_t> outer = ParseWhole(TrimSpace(parts[parts.size() - 2]));
    std::optional<int64_t> inner = ParseWhole(TrimSpace(parts[parts.size() - 1]));
    // Either end may be asked for: with "8080:80" both 80 and 8080 give the machine port 8080. A
    // port that no entry matches comes back unchanged from the last line.
    if (outer && inner && (*outer == port || *inner == port)) answer = MachinePort{*outer, false};
  });
  return answer.value_or(MachinePort{port, false});
}

Result<std::map<int64_t, std::string>> Exposure(const Manifest& m, const std::vector<Layer>& layers) {
  static const Texts sources = {"vorl", "anywhere", "machine", "local-network"};
  const std::set<int64_t> ports = listened(m);
  std::map<int64_t, std::string> out;
  for (const Layer& layer : layers) {
    const Any* expose = placementOf(layer, "expose");
    if (expose == nullptr) continue;
    if (!expose->IsObject()) {
      return Fail(
          Sprintf("%s: %s is a { port: source } map, and %q set it to something else", m.Module, "expose", layer.From));
    }
    for (const json::AnyMember& entry : expose->Members()) {
      std::optional<int64_t> port = ParseWhole(entry.key);
      if (!port) return Fail(Sprintf("%s exposes %q, which is not a port", m.Module, entry.key));
      // A setting for a port the module does not listen on would have no effect, so it is refused,
      // not ignored.
      if (!ports.contains(*port)) {
        return Fail(
            Sprintf("%s exposes port %d, which it does not listen on — the setting reaches nothing", m.Module, *port));
      }
      if (!isOneOf(entry.value, sources)) {
        return Fail(Sprintf("%s exposes port %d as %v; it is %q, %q, %q or %q", m.Module, *port, entry.value, "vorl",
                            "anywhere", "machine", "local-network"));
      }
      out[*port] = entry.value.AsString();
    }
  }
  return out;
}

Result<std::map<std::string, Endpoint, std::less<>>> Endpoints(const Manifest& m, const std::vector<Layer>& layers) {
  const Texts& reaches = vocabulary().reaches;
  const EndpointPorts declared = endpointPorts(m);
  // Gathered over all layers before any block is read, so the clash between a reach and an exposed
  // port is found whichever layers set the two.
  VORL_ASSIGN_OR_RETURN(const auto exposed, Exposure(m, layers));
  std::map<std::string, Endpoint, std::less<>> out;
  for (const Layer& layer : layers) {
    const Any* endpoints = placementOf(layer, "endpoints");
    if (endpoints == nullptr) continue;
    if (!endpoints->IsObject()) {
      return Fail(Sprintf("%s: %s is a { endpoint: { … } } map, and %q set it to something else", m.Module, "endpoints",
                          layer.From));
    }
    for (const json::AnyMember& entry : endpoints->Members()) {
      const std::string& name = entry.key;
      // The key is looked up as written, while declared names were trimmed, so a key with spaces
      // around it is not found.
      auto port = declared.find(name);
      if (port == declared.end()) {
        return Fail(Sprintf(
            "%s configures the endpoint %q, which it does not declare — the setting reaches nothing. It declares %s",
            m.Module, name, spokenEndpoints(m)));
      }
      if (!entry.value.IsObject()) {
        return Fail(Sprintf("%s: the endpoint %q is configured with something that is not a block of settings",
                            m.Module, name));
      }
      // Starts from what earlier layers said about this endpoint. If one layer gives a port and a
      // later one just a label, the result holds both.
      Endpoint block = out[name];
      if (const Any* reach = entry.value.Find("reach")) {
        if (!isOneOf(*reach, reaches)) {
          return Fail(
              Sprintf("%s says the endpoint %q reaches %v; a reach is %s", m.Module, name, *reach, joined(reaches)));
        }
        if (exposed.contains(port->second)) {
          return Fail(Sprintf(
              "%s says how far %q reaches and also exposes port %d. They say the same thing in different words; keep "
              "the endpoint's own block",
              m.Module, name, port->second));
        }
        block.Reach = reach->AsString();
      }
      if (const Any* machine = entry.value.Find("port")) {
        std::optional<int64_t> given = asPort(*machine);
        if (!given)
          return Fail(Sprintf("%s puts the endpoint %q on %v, which is not a port", m.Module, name, *machine));
        block.Port = *given;
      }
      if (const Any* label = entry.value.Find("label")) {
        // A label that is not a string is treated as blank, so both cases end in the same refusal.
        std::string_view trimmed = label->Kind() == json::Kind::String ? TrimSpace(label->AsString()) : "";
        if (trimmed.empty()) {
          return Fail(Sprintf("%s gives the endpoint %q a label that is not a name: %v", m.Module, name, *label));
        }
        block.Label = std::string(trimmed);
      }
      out[name] = std::move(block);
    }
  }
  return out;
}

Result<std::map<int64_t, std::string>> Reaches(const Manifest& m, const std::vector<Layer>& layers) {
  const Texts& reaches = vocabulary().reaches;
  const std::set<int64_t> ports = listened(m);
  VORL_ASSIGN_OR_RETURN(const auto exposed, Exposure(m, layers));
  VORL_ASSIGN_OR_RETURN(const auto blocks, Endpoints(m, layers));
  const EndpointPorts declared = endpointPorts(m);
  std::map<int64_t, std::string> out;
  for (const auto& [name, block] : blocks) {
    // The lookup cannot miss, because Endpoints refuses any name the manifest does not declare.
    if (!block.Reach.empty()) out[declared.find(name)->second] = block.Reach;
  }
  for (const Layer& layer : layers) {
    const Any* reach = placementOf(layer, "reach");
    if (reach == nullptr) continue;
    if (!reach->IsObject()) {
      return Fail(
          Sprintf("%s: %s is a { port: reach } map, and %q set it to something else", m.Module, "reach", layer.From));
    }
    for (const json::AnyMember& entry : reach->Members()) {
      std::optional<int64_t> port = ParseWhole(entry.key);
      if (!port) return Fail(Sprintf("%s says how far %q reaches, which is not a port", m.Module, entry.key));
      if (!ports.contains(*port)) {
        return Fail(
            Sprintf("%s says how far port %d reaches, which it does not listen on — the setting reaches nothing",
                    m.Module, *port));
      }
      if (!isOneOf(entry.value, reaches)) {
        return Fail(
            Sprintf("%s says port %d reaches %v; a reach is %s", m.Module, *port, entry.value, joined(reaches)));
      }
      if (exposed.contains(*port)) {
        return Fail(Sprintf(
            "%s sets both %s and %s for port %d. They say the same thing in different words, and the filter would "
            "follow one while its names followed the other — which is what %s exists to stop. Keep %s",
            m.Module, "reach", "expose", *port, "reach", "reach"));
      }
      // Written after the endpoint blocks, so where both speak of a port, the reach setting by
      // port number replaces the endpoint's reach, regardless of which layer each came from.
      out[*port] = entry.value.AsString();
    }
  }
  return out;
}

Result<Ports> GivenPorts(const Manifest& m, const std::vector<Layer>& layers) {
  VORL_ASSIGN_OR_RETURN(const auto blocks, Endpoints(m, layers));
  const EndpointPorts declared = endpointPorts(m);
  Ports byEndpoint;
  for (const auto& [name, block] : blocks) {
    // A port of 0 in a block counts as none given.
    if (block.Port != 0) byEndpoint[declared.find(name)->second] = block.Port;
  }
  Published published;
  for (const publishing& p : publishedPorts(m)) {
    // Files each mapping under both of its ends, so the ports setting may name 8080:80 by either
    // number. Equal ends are filed once. When 8080:80 and 8081:80 are both published, 80 holds two
    // mappings and oneMapping refuses it.
    published[p.inner].push_back(p);
    if (p.machine != p.inner) published[p.machine].push_back(p);
  }
  const std::set<int64_t> ports = listened(m);

  Ports given;
  for (const Layer& layer : layers) {
    const Any* setting = placementOf(layer, "ports");
    if (setting == nullptr) continue;
    // Tested before the shape of the setting, so this layer is refused for any ports member, even
    // an empty one.
    if (layer.From == "the vorl") {
      return Fail(Sprintf("%s: %s is given per node — a port is a fact about one machine; set it with --node", m.Module,
                          "ports"));
    }
    if (!setting->IsObject()) {
      return Fail(Sprintf("%s: %s is a { port: machine-port } map, and %q set it to something else", m.Module, "ports",
                          layer.From));
    }
    for (const json::AnyMember& entry : setting->Members()) {
      std::optional<int64_t> port = ParseWhole(entry.key);
      if (!port) return Fail(Sprintf("%s gives %q a port, which is not a port", m.Module, entry.key));
      if (!published.contains(*port)) {
        return Fail(Sprintf(
            "%s gives port %d a machine port, and no container of its publishes %d — the vorl cannot move a port the "
            "module does not publish; the software would go on listening where it was told to",
            m.Module, *port, *port));
      }
      // The port is known to be present by now, so the lookup adds no entry to the map.
      VORL_RETURN_IF_ERROR(oneMapping(m.Module, *port, published[*port]));
      std::optional<int64_t> machine = asPort(entry.value);
      if (!machine || *machine < 1 || *machine > 65535) {
        return Fail(Sprintf("%s gives port %d the machine port %v, which is not a port", m.Module, *port, entry.value));
      }
      if (*machine == 22) {
        return Fail(
            Sprintf("%s gives port %d the machine port %d, which is ssh's — the one port a machine may never lose",
                    m.Module, *port, 22));
      }
      given[*port] = *machine;
    }
  }

  // Runs on the merged result, not layer by layer, so an overridden value cannot collide. If an
  // early layer moves 80 to 9000 and a later one moves it to 9001 and 443 to 9000, there is no
  // clash.
  Ports takenBy;
  for (const auto& [port, machine] : given) {
    if (auto [at, added] = takenBy.try_emplace(machine, port); !added) {
      return Fail(Sprintf("%s gives machine port %d to both its %d and its %d", m.Module, machine,
                          std::min(at->second, port), std::max(at->second, port)));
    }
  }

  // The result is keyed by the ports the module listens on where it can be, while the setting may
  // have used the other end of the mapping; whose remembers which number was used, for the message
  // below.
  Ports result, whose;
  for (const auto& [port, machine] : given) {
    // There is a first entry, and it speaks for all of them, because the loop over the layers let
    // through only published ports whose mappings agree.
    const publishing first = published[port].front();
    std::vector<int64_t> ends;
    // With 8080:80, a module that listens on 80 and the setting 8080 to 9000, the one end kept is
    // 80 and the result is 80 to 9000. Equal ends are taken once.
    for (int64_t end : {first.machine, first.inner}) {
      if (ports.contains(end) && std::find(ends.begin(), ends.end(), end) == ends.end()) ends.push_back(end);
    }
    // When the module listens on neither end, the answer is filed under the published machine port
    // instead of being lost.
    if (ends.empty()) ends.push_back(first.machine);
    for (int64_t end : ends) {
      // The other end needs its own check: with 8080:80 and 8081:80, the number 8080 is
      // unambiguous, but the listened port 80 it leads to belongs to two mappings.
      VORL_RETURN_IF_ERROR(oneMapping(m.Module, end, publishedAt(published, end)));
      // Catches one mapping moved twice through its two numbers. With 8080:80 and a listen on 80,
      // the settings 80 to 9000 and 8080 to 9001 both arrive at 80 and disagree.
      if (auto held = result.find(end); held != result.end() && held->second != machine) {
        const int64_t was = whose[end];
        return Fail(Sprintf(
            "%s gives %s the machine ports %d and %d — its %d and its %d are the two ends of one mapping, and it is "
            "published once",
            m.Module, first, std::min(held->second, machine), std::max(held->second, machine), std::min(was, port),
            std::max(was, port)));
      }
      result[end] = machine;
      whose[end] = port;
    }
  }

  for (const auto& [port, machine] : byEndpoint) {
    // An endpoint block and the ports setting may both name a machine port for the same listen as
    // long as they agree; an endpoint port with no counterpart is simply added.
    if (auto held = result.find(port); held != result.end() && held->second != machine) {
      return Fail(Sprintf(
          "%s puts its port %d on %d through %s and on %d through %s — one endpoint, two machine ports, and it is "
          "published once. Keep the endpoint's own block",
          m.Module, port, machine, "endpoints", held->second, "ports"));
    }
    result[port] = machine;
  }
  return result;
}

}  // namespace vorl::sdk::catalogue
