/*
 * Checks an announcement and turns it into JSON text. Encode works on its own copy: check must
 * pass first, then the version is overwritten and the list sorted, so the same states give the
 * same text whatever order they came in. Keeps and Readable search the list as it stands and need
 * no check beforehand.
 */
#include "sdk/announce/announce.h"

#include <algorithm>
#include <set>

#include "platform/fmt/fmt.h"

namespace vorl::sdk::announce {
namespace {

// ^[a-z0-9][a-z0-9-]*$, the rule of module and state names.
bool wellNamed(std::string_view name) {
  if (name.empty() || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

}  // namespace

Result<std::string> Key(std::string_view module) {
  if (!wellNamed(module)) {
    return Fail(platform::fmt::Sprintf(
        "announce: %q is not a module that keeps state: lower-case letters, digits and hyphens", module));
  }
  return std::string(module);
}

Status States::check() const {
  // Tested ahead of Key, which would refuse an empty name too, but with the message for a
  // malformed one.
  if (Module.empty()) return Fail("announce: an announcement names no module");
  if (Result<std::string> k = Key(Module); !k) return Fail(k.error());
  // The views point into the names held by List, which stays unchanged while this const method
  // runs.
  std::set<std::string_view> seen;
  for (const State& s : List) {
    if (!wellNamed(s.Name)) {
      return Fail(platform::fmt::Sprintf(
          "announce: %s announces the state %q, and a state is named locally: lower-case letters, digits and hyphens",
          Module, s.Name));
    }
    if (!seen.insert(s.Name).second) {
      return Fail(platform::fmt::Sprintf("announce: %s announces the state %q twice", Module, s.Name));
    }
  }
  return Ok();
}

bool States::Keeps(std::string_view state) const {
  return std::any_of(List.begin(), List.end(), [&](const State& s) { return s.Name == state; });
}

bool States::Readable(std::string_view state) const {
  auto it = std::find_if(List.begin(), List.end(), [&](const State& s) { return s.Name == state; });
  return it != List.end() && it->Readable;
}

Result<std::string> Encode(States states) {
  VORL_RETURN_IF_ERROR(states.check());
  // The caller's V is replaced, not checked: a record with V 0 is written as 1.
  states.V = Version;
  std::sort(states.List.begin(), states.List.end(), [](const State& a, const State& b) { return a.Name < b.Name; });
  return json::Marshal(states);
}

}  // namespace vorl::sdk::announce
