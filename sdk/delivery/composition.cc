/*
 * Holds the rules for a composition verdict and applies the same check when one is encoded and
 * when one is decoded, so a record that breaks a rule is refused both ways. A finished verdict can
 * also be reduced to its shorter view.
 */
#include "sdk/delivery/composition.h"

#include "platform/fmt/fmt.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::delivery {

using platform::fmt::Sprintf;

std::optional<delivery::Composition> CompositionVerdict::Composition() const {
  // Any other state gives a view, even an unknown one, so the verdict should have passed the check
  // first.
  if (State == "waits") return std::nullopt;
  return delivery::Composition{State, Words, SDK, Machines};
}

Status checkCompositionVerdict(const CompositionVerdict& c) {
  if (c.Group.empty()) return Fail("delivery: a composition names no group");
  if (!hashOK(c.Heads)) {
    return Fail(Sprintf("delivery: the composition's heads hash %q is not 12 lowercase hex digits", c.Heads));
  }
  // Tested before the state, so a negative time is reported even when the state is wrong too.
  if (c.Took < 0) return Fail("delivery: the composition's time is negative");
  if (c.State == "fail") {
    if (c.Words.empty()) return Fail("delivery: a composition that failed gives no words");
    if (c.SDK.empty()) return Fail("delivery: a composition that failed names no vorl-sdk commit");
    return Ok();
  }
  if (c.State == "pass") {
    if (c.SDK.empty()) return Fail("delivery: a composition that passed names no vorl-sdk commit");
    // Machines and Warnings may still be filled; only the blamed machine and the words count as
    // signs of failure.
    if (!c.Machine.empty() || !c.Words.empty()) return Fail("delivery: a composition that passed names no failure");
    return Ok();
  }
  if (c.State == "waits") {
    if (c.Words.empty()) return Fail("delivery: a composition that waits does not say for what");
    if (!c.Machine.empty() || !c.Machines.empty()) {
      return Fail("delivery: a composition that waits composed no machine");
    }
    return Ok();
  }
  // States match exactly: "Pass" ends up here.
  return Fail(Sprintf("delivery: the composition state %q is not %s, %s or %s", c.State, "pass", "fail", "waits"));
}

Result<std::string> EncodeCompositionVerdict(const CompositionVerdict& verdict) {
  return encodeVersioned(verdict, checkCompositionVerdict);
}

Result<CompositionVerdict> DecodeCompositionVerdict(std::string_view bytes) {
  return decodeVersioned<CompositionVerdict>(bytes, checkCompositionVerdict);
}

bool SameCompositionVerdict(const CompositionVerdict& a, const CompositionVerdict& b) { return a == b; }

}  // namespace vorl::sdk::delivery
