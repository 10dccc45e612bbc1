// A build seat's step: its record of the work on one step ask, kept in the
// seat's steps bucket under a key whose second part is the ask's id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "platform/json/time_codec.h"

namespace vorl::sdk::delivery::buildrun {

inline constexpr std::string_view StepRunning = "running";
inline constexpr std::string_view StepPassed = "passed";
inline constexpr std::string_view StepFailed = "failed";
inline constexpr std::string_view StepRefused = "refused";

struct Step {
  int64_t V = 0;
  std::string ID;
  std::string Tool;
  std::string Node;
  std::string State;  // running, passed, failed or refused
  platform::clock::Time Started;
  platform::clock::Time Ended;
  std::string Reason;  // why it failed or was refused
  // What it produced, carried without being interpreted; a passed compose
  // step holds a ComposeAnswer here.
  platform::json::Raw Result;

  bool operator==(const Step&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &Step::V), json::Field("id", &Step::ID), json::Field("tool", &Step::Tool),
                        json::Field("node", &Step::Node), json::Field("state", &Step::State),
                        json::Field("started", &Step::Started), json::Field("ended", &Step::Ended, json::OmitZero),
                        json::Field("reason", &Step::Reason, json::OmitEmpty),
                        json::Field("result", &Step::Result, json::OmitEmpty));
  }
};

// The first rule the step breaks; times and reason are not looked at, so a
// running step may carry an end time.
Status checkStep(const Step& step);
Result<Step> DecodeStep(std::string_view bytes);

// The result of a passed compose step. It has no version and no check: it
// is read with the plain JSON reader.
struct ComposeAnswer {
  bool Built = false;
  std::string Key;
  // The composer's verdict, read by the assignment rules.
  platform::json::Raw Verdict;

  bool operator==(const ComposeAnswer&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("built", &ComposeAnswer::Built), json::Field("key", &ComposeAnswer::Key),
                        json::Field("verdict", &ComposeAnswer::Verdict));
  }
};

}  // namespace vorl::sdk::delivery::buildrun
