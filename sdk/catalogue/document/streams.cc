// The document forms of state, stream and process-bus declarations, the
// bus names of streams, state reads and the event-pattern algebra.
#include "sdk/catalogue/document/streams.h"

#include <algorithm>
#include <utility>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/document/internal.h"
#include "sdk/catalogue/model/fields.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

using platform::fmt::Errorf;

namespace {

// The tokens of a pattern or subject, split at every "." and walked without
// copying: "" is one empty token and "a." is "a" and "".
class Tokens {
 public:
  // Keeps a view only, so the text must outlive the walk.
  explicit Tokens(std::string_view text) : rest_(text) {}

  // Turns true only once the last token has been handed out, which is why even "" yields one
  // token.
  bool Done() const { return done_; }
  // Call only while Done() is false: the last token stays in rest_ and would be returned again.
  // For "a." the first call gives "a" and leaves "", the second gives "" and ends the walk.
  std::string_view Next() {
    size_t dot = rest_.find('.');
    if (dot == std::string_view::npos) {
      done_ = true;
      return rest_;
    }
    std::string_view token = rest_.substr(0, dot);
    rest_.remove_prefix(dot + 1);
    return token;
  }

 private:
  std::string_view rest_;
  // Kept apart from rest_, since an empty rest_ can still be a token not yet taken.
  bool done_ = false;
};

// A wildcard counts only as a whole token; "a*" is compared as plain text.
constexpr std::string_view kOne = "*";
constexpr std::string_view kRest = "**";

// A resource member in its default text form (what %v prints), "<nil>" when
// the member is absent.
std::string textForm(const Values& resource, const std::string& key) {
  auto it = resource.find(key);
  if (it == resource.end()) return "<nil>";
  // A string is returned without quotes, so "process" compares equal to the plain word. An id of 7
  // becomes "7" below.
  if (it->second.Kind() == json::Kind::String) return it->second.AsString();
  return platform::fmt::Sprintf("%v", it->second);
}

}  // namespace

// ---- document forms ----------------------------------------------------------

Status StateDeclaration::ReadJson(const json::Value& v, StateDeclaration& out, json::DecodeCtx&) {
  if (v.IsString()) {
    // Clears what out held before, so that only the name is set.
    out = StateDeclaration{};
    out.Name.assign(v.AsString());
    return Ok();
  }
  // Whatever is not a string comes here, null included; a refusal carries the sentence in front of
  // its cause.
  VORL_ASSIGN_OR_RETURN(out, strictObject<StateDeclaration>(
                                 v, "a state is either a name or {name, history, ttl-seconds, per-machine, key-ttl}"));
  return Ok();
}

void StateDeclaration::WriteJson(json::Writer& w, const StateDeclaration& state) {
  // The short form can carry nothing but the name. A new member of the declaration must join this
  // condition, or a state that sets only that member would be written without it.
  if (state.History == 0 && state.TTLSeconds == 0 && !state.PerMachine && !state.KeyTTL) {
    return w.String(state.Name);
  }
  json::EncodeFields(w, state);
}

Status StreamGrant::ReadJson(const json::Value& v, StreamGrant& out, json::DecodeCtx&) {
  // Inside a stream this sentence follows the stream's own, so the reader of the error sees both
  // levels.
  VORL_ASSIGN_OR_RETURN(out, strictObject<StreamGrant>(v, "a stream's grant is {config, events}"));
  return Ok();
}

Status StreamDeclaration::ReadJson(const json::Value& v, StreamDeclaration& out, json::DecodeCtx&) {
  VORL_ASSIGN_OR_RETURN(
      out, strictObject<StreamDeclaration>(
               v, "a stream is {name, events, max-age-days, max-mib, grant, retention, max-deliveries, duplicates}"));
  return Ok();
}

Status ProcessBus::ReadJson(const json::Value& v, ProcessBus& out, json::DecodeCtx&) {
  VORL_ASSIGN_OR_RETURN(out, strictObject<ProcessBus>(v, "a process's bus is {emits, queues, state, asks, invokes}"));
  return Ok();
}

// ---- streams -----------------------------------------------------------------

std::string StreamBusName(std::string_view local) {
  std::string name(local);
  // Maps ASCII letters by arithmetic, independent of the locale; digits and other characters pass
  // through. a-b-c2 becomes A_B_C2.
  for (char& c : name) {
    if (c == '-')
      c = '_';
    else if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

std::string StreamDeclaration::BusName() const { return StreamBusName(Name); }

// One of the stream's patterns must cover the pattern alone; they are not combined. "a.*" and
// "a.*.**" together do not carry "a.**".
bool StreamDeclaration::Carries(std::string_view pattern) const {
  if (!Events) return false;
  return std::any_of(Events->begin(), Events->end(), [&](const std::string& e) { return within(pattern, e); });
}

std::string StreamGrant::Granted(std::string_view value) const {
  std::string granted = Events;
  // Replaces once, so a "{key}" inside value is not expanded in turn.
  if (size_t at = granted.find("{key}"); at != std::string::npos) granted.replace(at, 5, value);
  return granted;
}

// Takes one token from each side per round. For "a.b.c" within "a.**" the first round matches "a",
// and the second meets "**" with "b" still to come, so the answer is true.
bool within(std::string_view a, std::string_view b) {
  Tokens as(a), bs(b);
  while (true) {
    // b has ended, so a must end here too: "a.b.c" is not within "a.b".
    if (bs.Done()) return as.Done();
    std::string_view tb = bs.Next();
    // "**" takes one or more tokens, so a needs one here.
    if (tb == kRest) return !as.Done();
    if (as.Done()) return false;
    std::string_view ta = as.Next();
    // a's "**" may stand for more tokens than anything b has left.
    if (ta == kRest) return false;
    // Must follow the test for a's "**": "a.**" is not within "a.*".
    if (tb == kOne) continue;
    // a's "*" stands for subjects that a plain token of b does not match.
    if (ta == kOne || ta != tb) return false;
  }
}

bool patternsOverlap(std::string_view a, std::string_view b) {
  Tokens as(a), bs(b);
  while (true) {
    // Without a "**" so far, both sides need the same number of tokens.
    if (as.Done() || bs.Done()) return as.Done() && bs.Done();
    std::string_view ta = as.Next(), tb = bs.Next();
    // Both sides had a token here, so the "**" has something to take; tokens behind it are not
    // looked at.
    if (ta == kRest || tb == kRest) return true;
    if (ta != kOne && tb != kOne && ta != tb) return false;
  }
}

Hearing StreamsHearing(const Manifest& m, std::string_view pattern) {
  Hearing hearing;
  for (const StreamDeclaration& s : m.Streams) {
    if (s.Events && std::any_of(s.Events->begin(), s.Events->end(),
                                [&](const std::string& e) { return patternsOverlap(pattern, e); })) {
      hearing.Streams.push_back(s);
    }
    // Being carried is stricter than overlapping: "shop.**" meets "shop.*" but is not carried by
    // it. A carrying stream is therefore also in the list.
    if (!hearing.Carried && s.Carries(pattern)) hearing.Carried = true;
  }
  return hearing;
}

// ---- states ------------------------------------------------------------------

Result<StateReadParts> ReadState(std::string_view read) {
  // Splitting at the last dot leaves further dots in the module part, where the name pattern
  // refuses them: "a.b.c" fails on "a.b".
  size_t dot = read.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == read.size()) {
    return Fail(Errorf("%q does not name a module and its state: a read is <module>.<name>", read));
  }
  std::string_view module = read.substr(0, dot), name = read.substr(dot + 1);
  const Regex& stateName = vocabulary().stateName;
  if (!stateName.FullMatch(module)) {
    return Fail(Errorf("%q cannot own state: a module whose state is read is one plain name", module));
  }
  if (!stateName.FullMatch(name)) {
    return Fail(Errorf("%q is not a state name: lower-case letters, digits and hyphens", name));
  }
  return StateReadParts{std::string(module), std::string(name)};
}

// ---- process buses -----------------------------------------------------------

ResourceBus processBusOf(const Values& resource) {
  // Gives one of three results: no bus, a bus that was read, or a bus present with its error.
  ResourceBus found;
  auto it = resource.find("bus");
  if (it == resource.end()) return found;
  found.Present = true;
  // Encodes the value again so that it can be decoded through ProcessBus::ReadJson and its strict
  // rules.
  Result<std::string> text = toJson(it->second);
  if (!text) {
    found.Err = text.error();
    return found;
  }
  // On failure the bus is reset, so no partly read members remain beside the error.
  if (Status st = json::Unmarshal(*text, found.Bus); !st) {
    found.Bus = ProcessBus{};
    found.Err = st.error();
  }
  return found;
}

std::optional<std::map<std::string, ProcessBus>> ProcessBuses(const Manifest& m) {
  static const std::string kType = "type", kID = "id";
  std::optional<std::map<std::string, ProcessBus>> buses;
  for (const Values& resource : m.Resources) {
    if (textForm(resource, kType) != "process") continue;
    ResourceBus found = processBusOf(resource);
    // Skipped before the insertion, so an unreadable bus does not displace an earlier one of the
    // same id.
    if (!found.Present || found.Err) continue;
    // Created with the first readable bus; a returned map is therefore never empty.
    if (!buses) buses.emplace();
    buses->insert_or_assign(textForm(resource, kID), std::move(found.Bus));
  }
  return buses;
}

}  // namespace vorl::sdk::catalogue
