/*
 * Moves a put from step to step and turns it into stored bytes and back. Said returns the put at
 * its next step with a bounded history, and validates nothing. checkPut is what refuses a bad
 * record, and both EncodePut and DecodePut run it, so a wrong step given to Said shows up at
 * encoding.
 */
#include "sdk/delivery/put.h"

#include <algorithm>

#include "platform/fmt/fmt.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::delivery {

using platform::fmt::Sprintf;

bool PutEnded(std::string_view step) { return step == PutDone || step == PutReleased || step == PutRefused; }

Put Put::Said(const platform::clock::Time& at, std::string_view step, std::string_view words) const {
  if (step == Step && words == Words) return *this;
  Put next = *this;
  next.Step = step;
  next.Words = words;
  // A new list: the one this put holds stays as it is.
  size_t keep = std::min(Steps.size(), PutStepsKept - 1);
  next.Steps.assign(Steps.end() - static_cast<std::ptrdiff_t>(keep), Steps.end());
  next.Steps.push_back(PutStep{at.UTC(), std::string(step), std::string(words)});
  return next;
}

Status checkPut(const Put& p) {
  if (Status st = checkFingerprint(p.FP, "a put's fingerprint"); !st) return st;
  if (p.Why.empty()) return Fail("delivery: a put says why");
  if (std::find(PutSteps.begin(), PutSteps.end(), p.Step) == PutSteps.end()) {
    return Fail(Sprintf("delivery: %q is not a step of a put", p.Step));
  }
  // An empty digest passes, since a put can be recorded before it has a composition.
  if (!p.Composed.empty()) return checkDigest(p.Composed, "a put's composition digest");
  return Ok();
}

Result<std::string> EncodePut(const Put& put) { return encodeVersioned(put, checkPut); }
Result<Put> DecodePut(std::string_view bytes) { return decodeVersioned<Put>(bytes, checkPut); }

}  // namespace vorl::sdk::delivery
