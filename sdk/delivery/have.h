// What happens on the nodes, as their own modules write it: the engine's
// have record per module it runs (and one for the node itself), and the
// watchman's presence record per node and per instance of a node's part.
// Both are only read here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"

namespace vorl::sdk::delivery {

// Where the engine is with a module.
using Phase = std::string;
inline constexpr std::array<std::string_view, 7> Phases = {"backing-up", "applying", "checking", "running",
                                                           "failed",     "removed",  "held"};

// How healthy a module runs.
using Health = std::string;
inline constexpr std::array<std::string_view, 4> Healths = {"ok", "failed", "waits", "unknown"};

struct Have {
  int64_t V = 0;
  std::string FP;        // the fingerprint the node runs; not checked
  std::string Composed;  // digest of the composition the node runs
  std::string Build;     // the build, as the engine names it; not checked
  delivery::Phase Phase;
  delivery::Health Health;
  std::string Detail;  // the engine's detail of its phase

  bool operator==(const Have&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &Have::V), json::Field("fp", &Have::FP, json::OmitEmpty),
                        json::Field("composed", &Have::Composed, json::OmitEmpty),
                        json::Field("build", &Have::Build, json::OmitEmpty), json::Field("phase", &Have::Phase),
                        json::Field("health", &Have::Health), json::Field("detail", &Have::Detail, json::OmitEmpty));
  }
};

Status checkHave(const Have& have);
Result<Have> DecodeHave(std::string_view bytes);

struct Presence {
  int64_t V = 0;
  bool Online = false;

  bool operator==(const Presence&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &Presence::V), json::Field("online", &Presence::Online));
  }
};

Result<Presence> DecodePresence(std::string_view bytes);

}  // namespace vorl::sdk::delivery
