/*
 * Reads a build seat's step record and refuses one whose id, node, tool, state or result breaks a
 * rule; DecodeStep passes checkStep to the shared versioned decoder, and the first broken rule is
 * the error.
 */
#include "sdk/delivery/buildrun/step.h"

#include "platform/fmt/fmt.h"
#include "platform/json/value.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::delivery::buildrun {

using platform::fmt::Sprintf;

Status checkStep(const Step& step) {
  if (!stepIDOK(step.ID)) {
    return Fail(Sprintf("delivery: the step id %q is not lower-case letters and digits", step.ID));
  }
  if (Status st = checkName("node", step.Node); !st) return st;
  if (step.Tool.empty()) return Fail("delivery: a step needs its tool");
  if (step.State != StepRunning && step.State != StepPassed && step.State != StepFailed && step.State != StepRefused) {
    return Fail(Sprintf("delivery: the step state %q is not running, passed, failed or refused", step.State));
  }
  // An empty result passes, in any state. Otherwise the text is parsed only to prove it is JSON,
  // and the parsed value is dropped.
  if (!step.Result.empty() && !platform::json::ParseWholeView(step.Result.text)) {
    return Fail("delivery: the step's result is not JSON");
  }
  return Ok();
}

Result<Step> DecodeStep(std::string_view bytes) { return decodeVersioned<Step>(bytes, checkStep); }

}  // namespace vorl::sdk::delivery::buildrun
