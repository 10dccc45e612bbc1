// A module's use of the bus beyond plain events: the states it keeps and
// reads, its streams, and what each of its processes does on the bus; and
// the algebra of event patterns that decides whether a stream carries an
// event and whether two patterns can meet.
//
// Event patterns and subjects are tokens separated by "."; in a pattern "*"
// stands for exactly one token and "**" for one or more tokens up to the
// end.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// What a process resource does on the bus (its "bus" member).
struct ProcessBus {
  // Events the process emits.
  Texts Emits;
  // The module's own work-queue streams the process reads; each is read by
  // exactly one process.
  Texts Queues;
  // The module's own states it reads and writes.
  Texts State;
  bool Asks = false;
  // The tools it calls, "<module>.<tool>", or a seat's verbs,
  // "seat:<seat>.<verb>".
  Texts Invokes;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("emits", &ProcessBus::Emits, json::OmitEmpty),
                        json::Field("queues", &ProcessBus::Queues, json::OmitEmpty),
                        json::Field("state", &ProcessBus::State, json::OmitEmpty),
                        json::Field("asks", &ProcessBus::Asks, json::OmitEmpty),
                        json::Field("invokes", &ProcessBus::Invokes, json::OmitEmpty));
  }
  // The strict object form; written through the table.
  static Status ReadJson(const json::Value& v, ProcessBus& out, json::DecodeCtx& ctx);
  bool operator==(const ProcessBus&) const = default;
};

// A stream's name on the bus: its local name with every "-" as "_", in
// upper case (build-steps is BUILD_STEPS).
std::string StreamBusName(std::string_view local);

// Whether every subject pattern a matches, pattern b matches too.
bool within(std::string_view a, std::string_view b);
// Whether some subject matches both patterns.
bool patternsOverlap(std::string_view a, std::string_view b);

// The streams that may hear a pattern.
struct Hearing {
  // The module's streams, in declared order, some event pattern of which
  // overlaps the pattern.
  std::vector<StreamDeclaration> Streams;
  // Whether some stream of the module carries the pattern.
  bool Carried = false;
};
Hearing StreamsHearing(const Manifest& m, std::string_view pattern);

// Another module's state that a module reads ("<module>.<name>").
struct StateReadParts {
  std::string Module;
  std::string Name;
  bool operator==(const StateReadParts&) const = default;
};
// Splits a read at its last "." into a plain module name and a state name,
// or says why it cannot.
Result<StateReadParts> ReadState(std::string_view read);

// A process resource's bus as far as it was read.
struct ResourceBus {
  ProcessBus Bus;
  // The resource has a "bus" member.
  bool Present = false;
  // Why that member cannot be read, if it cannot.
  std::optional<Error> Err;
};
// Reads the "bus" member of a resource object; a resource without one has
// no bus present and no error.
ResourceBus processBusOf(const Values& resource);

// Resource id to bus, for every process resource whose bus reads, a later
// resource of an id replacing an earlier one. No map when none does.
std::optional<std::map<std::string, ProcessBus>> ProcessBuses(const Manifest& m);

}  // namespace vorl::sdk::catalogue
