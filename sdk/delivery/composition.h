// The assigner's verdict on a merge candidate, kept in the compositions
// bucket under CompositionKey (group, heads hash).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"

namespace vorl::sdk::delivery {

// The view of a finished verdict; it carries no "v".
struct Composition {
  std::string State;
  std::string Words;
  std::string SDK;
  std::vector<std::string> Machines;

  bool operator==(const Composition&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("state", &Composition::State),
                        json::Field("words", &Composition::Words, json::OmitEmpty),
                        json::Field("sdk", &Composition::SDK, json::OmitEmpty),
                        json::Field("machines", &Composition::Machines, json::OmitEmpty));
  }
};

struct CompositionVerdict {
  int64_t V = 0;
  std::string Group;
  std::string Heads;  // the candidate's heads hash, 12 lower-case hex digits
  std::string State;  // "pass", "fail" or "waits"
  std::string Words;  // why it failed, or what it waits for
  std::string SDK;    // the vorl-sdk commit the composition was made with
  std::vector<std::string> Machines;
  std::string Machine;  // the machine a failed verdict blames
  std::vector<std::string> Warnings;
  int64_t Took = 0;  // milliseconds

  bool operator==(const CompositionVerdict&) const = default;

  // None while the verdict waits.
  std::optional<delivery::Composition> Composition() const;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    using C = CompositionVerdict;
    return json::Fields(
        json::Field("v", &C::V), json::Field("group", &C::Group), json::Field("heads", &C::Heads),
        json::Field("state", &C::State), json::Field("words", &C::Words, json::OmitEmpty),
        json::Field("sdk", &C::SDK, json::OmitEmpty), json::Field("machines", &C::Machines, json::OmitEmpty),
        json::Field("machine", &C::Machine, json::OmitEmpty), json::Field("warnings", &C::Warnings, json::OmitEmpty),
        json::Field("took", &C::Took, json::OmitEmpty));
  }
};

Status checkCompositionVerdict(const CompositionVerdict& verdict);
Result<std::string> EncodeCompositionVerdict(const CompositionVerdict& verdict);
Result<CompositionVerdict> DecodeCompositionVerdict(std::string_view bytes);
// Every field equal, "v" included, the lists element by element in order.
bool SameCompositionVerdict(const CompositionVerdict& a, const CompositionVerdict& b);

}  // namespace vorl::sdk::delivery
