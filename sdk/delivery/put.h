// A put: an operator's request to run one version of one module on one
// node, taken one step at a time until it ends. Kept under PutKey in the
// puts bucket and, in tools mode, in the host-kept state "puts".
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "platform/json/time_codec.h"

namespace vorl::sdk::delivery {

// A put's steps, in the order a put normally passes them; the first seven
// are open, the last three end the put.
inline constexpr std::string_view PutAsked = "asked";
inline constexpr std::string_view PutBuild = "build";
inline constexpr std::string_view PutCompose = "compose";
inline constexpr std::string_view PutPerson = "person";
inline constexpr std::string_view PutSnapshot = "snapshot";
inline constexpr std::string_view PutWanted = "wanted";
inline constexpr std::string_view PutHolding = "holding";
inline constexpr std::string_view PutDone = "done";
inline constexpr std::string_view PutRefused = "refused";
inline constexpr std::string_view PutReleased = "released";
inline constexpr std::array<std::string_view, 10> PutSteps = {
    PutAsked, PutBuild, PutCompose, PutPerson, PutSnapshot, PutWanted, PutHolding, PutDone, PutRefused, PutReleased};

// Whether the put owns its node's want at step: "wanted" or "holding".
inline bool PutOwnsWant(std::string_view step) { return step == PutWanted || step == PutHolding; }

// The most steps a put's history holds.
inline constexpr size_t PutStepsKept = 16;

// Whether step ends a put: "done", "released" or "refused".
bool PutEnded(std::string_view step);

struct PutStep {
  platform::clock::Time At;  // in UTC
  std::string Step;
  std::string Words;

  bool operator==(const PutStep& o) const { return At.SameRepresentation(o.At) && Step == o.Step && Words == o.Words; }

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("at", &PutStep::At), json::Field("step", &PutStep::Step),
                        json::Field("words", &PutStep::Words));
  }
};

struct Put {
  int64_t V = 0;
  std::string FP;  // the fingerprint to run, "src2:"
  bool Hold = false;
  std::string Why;  // the operator's reason; required
  std::string By;
  platform::clock::Time At;  // when it was asked, in the zone it was given in
  std::string Step;
  std::string Words;
  std::string Composed;        // digest of the composition the put runs
  std::string Ask;             // key of the operator ask that approves the put
  std::string Snapshot;        // what the backup holder reported of the bus snapshot
  std::vector<PutStep> Steps;  // oldest first, at most PutStepsKept

  bool operator==(const Put& o) const {
    return V == o.V && FP == o.FP && Hold == o.Hold && Why == o.Why && By == o.By && At.SameRepresentation(o.At) &&
           Step == o.Step && Words == o.Words && Composed == o.Composed && Ask == o.Ask && Snapshot == o.Snapshot &&
           Steps == o.Steps;
  }

  // The put one step further: itself when step and words are what it has;
  // else a copy at step with words and a history entry at `at` (in UTC),
  // keeping the newest PutStepsKept entries. Checks nothing.
  Put Said(const platform::clock::Time& at, std::string_view step, std::string_view words) const;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(
        json::Field("v", &Put::V), json::Field("fp", &Put::FP), json::Field("hold", &Put::Hold, json::OmitEmpty),
        json::Field("why", &Put::Why), json::Field("by", &Put::By, json::OmitEmpty), json::Field("at", &Put::At),
        json::Field("step", &Put::Step), json::Field("words", &Put::Words, json::OmitEmpty),
        json::Field("composed", &Put::Composed, json::OmitEmpty), json::Field("ask", &Put::Ask, json::OmitEmpty),
        json::Field("snapshot", &Put::Snapshot, json::OmitEmpty), json::Field("steps", &Put::Steps, json::OmitEmpty));
  }
};

Status checkPut(const Put& put);
Result<std::string> EncodePut(const Put& put);
Result<Put> DecodePut(std::string_view bytes);

}  // namespace vorl::sdk::delivery
