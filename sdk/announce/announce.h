// The announcement of the states a module keeps, and which of them other
// modules may read: one record, sent as the event "states".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"

namespace vorl::sdk::announce {

namespace json = platform::json;

inline constexpr int Version = 1;

// One kept state.
struct State {
  std::string Name;  // the state's local name
  // Other modules may read the state.
  bool Readable = false;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &State::Name), json::Field("readable", &State::Readable, json::OmitEmpty));
  }
  bool operator==(const State&) const = default;
};

// The announcement.
struct States {
  int V = Version;
  std::string Module;  // the announcing module
  std::string Node;    // the node it runs on
  // The kept states ("states"); a member cannot share the record's name.
  std::vector<State> List;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("v", &States::V), json::Field("module", &States::Module),
                        json::Field("node", &States::Node, json::OmitEmpty),
                        json::Field("states", &States::List, json::AlwaysList));
  }

  // The first fault of the record: its module, then each state's name in
  // the order given.
  Status check() const;
  // Whether a state of that name is listed.
  bool Keeps(std::string_view state) const;
  // Whether the first listed state of that name is readable; false when
  // none is listed.
  bool Readable(std::string_view state) const;
};

// The module name itself when it follows the name rule: a lower-case letter
// or digit, then lower-case letters, digits and "-".
Result<std::string> Key(std::string_view module);

// The JSON text of a checked announcement: "v" 1 and the states sorted by
// name. The caller's value is left as it was.
Result<std::string> Encode(States states);

}  // namespace vorl::sdk::announce
