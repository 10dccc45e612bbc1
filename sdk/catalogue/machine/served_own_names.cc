/*
 * Moves a served port to the machine port given for it, composes a module's own names out of its
 * contributions, and writes those names into placeholders in its served values. ServedOwnNames
 * drives the last two: for each requirement contributed to it calls ownNames, which runs the
 * contribution blocks through composed and composeName, and withOwnNames then flattens the outcome
 * into one fact map per requirement. An error while composing ends the whole call, whereas a name
 * that simply was not composed drops the served key and adds a line to LeftOut. ServedOn stands
 * apart from that path and works on a copy.
 */
#include "sdk/catalogue/machine/served_own_names.h"

#include <set>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/machine/settings_layers.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

namespace {

using json::Any;
using platform::fmt::Sprintf;
using platform::fmt::TrimSpace;

// Null stands both for a missing key and for a value that is not text, so a label of 3 counts as
// no label. The pointer reaches into the map and must not be used after an insert or erase.
const std::string* textAt(const Values& values, std::string_view key) {
  auto found = values.find(key);
  return found != values.end() && found->second.Kind() == json::Kind::String ? &found->second.AsString() : nullptr;
}

// The non-empty texts "name" and "internal-name" of composed values.
void copyNames(const Values& from, Values& into) {
  for (const std::string& fact : vocabulary().ownNameFacts) {
    // Skipping empty texts lets a block that composed nothing come out as an empty map, which
    // ownNames uses to drop it.
    if (const std::string* text = textAt(from, fact); text != nullptr && !text->empty()) {
      into[fact] = Any::String(*text);
    }
  }
}

// The plain search runs first, so the regular expression is tried only on texts that have the
// mark. "${bound:Route:name}" passes the search but not the expression, and so asks for nothing.
// Texts nested in an object or array are not looked into.
bool holdsOwnName(const Any& value) {
  return value.Kind() == json::Kind::String && value.AsString().find("${bound:") != std::string::npos &&
         vocabulary().bound.Contains(value.AsString());
}

}  // namespace

Values ServedOn(const Manifest& m, std::string_view provision, const Ports& ports) {
  Values out;
  if (auto served = m.Serves.find(std::string(provision)); served != m.Serves.end()) out = served->second;
  // A "port" that is there but that asPort cannot read stays as written; the single listen is a
  // stand-by only for a missing key.
  if (auto port = out.find("port"); port != out.end()) {
    if (std::optional<int64_t> at = asPort(port->second)) {
      if (auto moved = ports.find(*at); moved != ports.end()) port->second = Any::Number(std::to_string(moved->second));
    }
  } else if (m.Listens.size() == 1) {
    // With a listen on 5432, ports of 5432 to 6543 give 6543, and ports without 5432 give 5432
    // itself. Several listens give no port, since none of them is the obvious one.
    const int64_t listen = m.Listens.front().Port;
    auto moved = ports.find(listen);
    out["port"] = Any::Number(std::to_string(moved == ports.end() ? listen : moved->second));
  }
  return out;
}

Texts requirementsContributedTo(const Manifest& m) {
  // A requirement may stand in both maps; the set keeps it once and gives the sorted order.
  std::set<std::string> names;
  for (const auto& [requirement, block] : m.Contributes) names.insert(requirement);
  for (const auto& [requirement, blocks] : m.ContributesMany) names.insert(requirement);
  return Texts(names.begin(), names.end());
}

bool WantsPublicName(std::string_view reach) { return reach == "public" || reach == "both"; }
// A reach outside both lists, such as "machine", wants neither name.
bool WantsInternalName(std::string_view reach) {
  return reach == "internal" || reach == "both" || reach == "local-network";
}

void composeName(Values* values, std::string_view publicDomain, std::string_view internalDomain,
                 const std::map<int64_t, std::string>& reaches, const EndpointPorts& ports,
                 const std::map<std::string, Endpoint, std::less<>>& blocks) {
  if (values == nullptr) return;
  // This comes before the check for a stated "name", so the block's label is written even into a
  // contribution that composes no names. A block with an empty label leaves the written one in
  // place.
  if (const std::string* endpoint = textAt(*values, "endpoint")) {
    if (auto block = blocks.find(TrimSpace(*endpoint)); block != blocks.end() && !block->second.Label.empty()) {
      (*values)["label"] = Any::String(block->second.Label);
    }
  }
  // Both names are wanted unless a reach is known for the port: no port, or a port missing from
  // reaches, restricts nothing.
  bool usePublic = true, useInternal = true;
  if (std::optional<int64_t> port = endpointPortOf(*values, ports)) {
    if (auto reach = reaches.find(*port); reach != reaches.end()) {
      usePublic = WantsPublicName(reach->second);
      useInternal = WantsInternalName(reach->second);
    }
  }
  // A stated "name" also stops "internal-name" from being composed.
  if (values->contains("name")) return;
  const std::string* written = textAt(*values, "label");
  if (written == nullptr) return;
  // A trimmed copy, because the inserts below may move the members that written points into.
  const std::string label(TrimSpace(*written));
  if (label.empty()) return;
  const bool whole = label == "@";
  auto nameUnder = [&](std::string_view domain) {
    return whole ? std::string(domain) : label + "." + std::string(domain);
  };
  if (usePublic && !publicDomain.empty()) (*values)["name"] = Any::String(nameUnder(publicDomain));
  if (useInternal && !internalDomain.empty()) (*values)["internal-name"] = Any::String(nameUnder(internalDomain));
}

// Adds to what values already holds, replacing facts of the same key. Entries that are not text,
// and local names that are not objects, are passed over.
void withOwnNames(OwnNameFacts& values, const Values& own) {
  const Texts& facts = vocabulary().ownNameFacts;
  for (const std::string& fact : facts) {
    if (const std::string* text = textAt(own, fact)) values[fact] = *text;
  }
  auto names = own.find("names");
  if (names == own.end() || !names->second.IsObject()) return;
  for (const json::AnyMember& local : names->second.Members()) {
    if (!local.value.IsObject()) continue;
    for (const std::string& fact : facts) {
      const Any* text = local.value.Find(fact);
      // The "internal-name" of local name "api" becomes "internal-name-api", the key that
      // "${bound:dns:internal-name-api}" is looked up by.
      if (text != nullptr && text->Kind() == json::Kind::String) values[fact + "-" + local.key] = text->AsString();
    }
  }
}

Result<Values> Resolution::composed(const Manifest& m, std::string_view to, const Values& raw,
                                    const std::vector<Layer>& layers, std::string_view what) const {
  auto failed = [&](const Error& err) { return Fail(platform::fmt::Errorf("%s: %w", what, err)); };
  // Settings are filled before any name is composed, because the label itself may be a setting
  // placeholder.
  Result<Values> values = overridden(raw, WithDefaults(m, layers), what);
  if (!values) return failed(values.error());
  Result<std::map<int64_t, std::string>> reaches = Reaches(m, layers);
  if (!reaches) return failed(reaches.error());
  auto blocks = Endpoints(m, layers);
  if (!blocks) return failed(blocks.error());
  const EndpointPorts ports = endpointPorts(m);
  portOfEndpoint(&*values, ports);
  std::string_view internal = At;
  for (const Needed& need : Needs) {
    if (need.Name == to && !need.At.empty()) {
      internal = need.At;
      break;
    }
  }
  composeName(&*values, PublicDomain, internal, *reaches, ports, *blocks);
  return values;
}

Result<Values> Resolution::ownNames(const Manifest& m, std::string_view to, const std::vector<Layer>& layers) const {
  Values out;
  if (auto block = m.Contributes.find(std::string(to)); block != m.Contributes.end()) {
    VORL_ASSIGN_OR_RETURN(Values values,
                          composed(m, to, block->second, layers, m.Module + " contributing to " + std::string(to)));
    copyNames(values, out);
  }
  if (auto blocks = m.ContributesMany.find(std::string(to)); blocks != m.ContributesMany.end()) {
    Any names = Any::Object();
    for (const auto& [local, block] : blocks->second) {
      VORL_ASSIGN_OR_RETURN(Values values, composed(m, to, block, layers,
                                                    m.Module + " contributing " + local + " to " + std::string(to)));
      Values kept;
      copyNames(values, kept);
      // A block without names gets no entry, so "names" never holds an empty object, and is itself
      // left out when no block has one.
      if (kept.empty()) continue;
      Any& entry = names.Set(local, Any::Object());
      for (auto& [fact, name] : kept) entry.Set(fact, std::move(name));
    }
    if (!names.Members().empty()) out["names"] = std::move(names);
  }
  return out;
}

Result<ServedNames> Resolution::ServedOwnNames(const Manifest& m, std::string_view provision, Values serves,
                                               const std::vector<Layer>& layers) const {
  // These are views of the keys in serves, so serves must stay unchanged until the loop over them
  // has ended.
  std::vector<std::string_view> asking;
  for (const auto& [key, value] : serves) {
    if (holdsOwnName(value)) asking.push_back(key);
  }
  // Returning here means a contribution that cannot be composed does no harm when no served value
  // asks for a name.
  if (asking.empty()) return ServedNames{std::move(serves), {}};

  std::map<std::string, OwnNameFacts, std::less<>> own;
  for (const std::string& requirement : requirementsContributedTo(m)) {
    // All requirements contributed to are composed, not just those the placeholders name, so a
    // faulty dns block fails a value that asks only for route.
    VORL_ASSIGN_OR_RETURN(Values names, ownNames(m, requirement, layers));
    withOwnNames(own[requirement], names);
  }

  const Regex& bound = vocabulary().bound;
  ServedNames out;
  // Worked out over the given map, then applied: an erase or insert moves
  // the members the keys above point into.
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  for (std::string_view key : asking) {
    const std::string& text = serves.find(key)->second.AsString();
    std::string result;
    size_t start = 0;
    std::string_view unfilled;
    for (const platform::regex::Match& found : bound.FindAll(text)) {
      // The offset is a pointer difference, which holds because the match points into text itself.
      const size_t at = static_cast<size_t>(found[0].data() - text.data());
      result.append(text, start, at - start);
      start = at + found[0].size();
      const std::string* name = nullptr;
      // Group 1 is the requirement and group 2 the fact. Anything in group 3, as in
      // "${bound:route:name|default:localhost}", leaves the placeholder unfilled even when the
      // name exists.
      if (found[3].empty()) {
        if (auto facts = own.find(found[1]); facts != own.end()) {
          if (auto fact = facts->second.find(found[2]); fact != facts->second.end() && !fact->second.empty()) {
            name = &fact->second;
          }
        }
      }
      if (name != nullptr) {
        result += *name;
        continue;
      }
      result += found[0];
      if (unfilled.empty()) unfilled = found[0];
    }
    // One unfilled placeholder drops the whole key, even if others in the text were filled. Only
    // the first is named in the message.
    if (!unfilled.empty()) {
      out.LeftOut.push_back(Sprintf(
          "%s serves %s without %q: it names %s, and %s composes no such name for %s (it has no public domain, or the "
          "endpoint is not reached publicly) (dalme/hq ADR 0346)",
          m.Module, provision, key, unfilled, Node.empty() ? std::string_view("this machine") : std::string_view(Node),
          m.Module));
      changes.emplace_back(std::string(key), std::nullopt);
      continue;
    }
    result.append(text, start);
    changes.emplace_back(std::string(key), std::move(result));
  }
  // The keys in changes are copies of their own, so they outlast the inserts and erases made here.
  for (auto& [key, text] : changes) {
    if (text)
      serves[key] = Any::String(std::move(*text));
    else
      serves.erase(key);
  }
  out.Serves = std::move(serves);
  return out;
}

}  // namespace vorl::sdk::catalogue
