/*
 * Reads the two node records from JSON bytes and refuses bad ones. Both decoders hand
 * decodeVersioned a check for the decoded value: a have's is checkHave, while a presence's adds
 * nothing.
 */
#include "sdk/delivery/have.h"

#include <algorithm>

#include "platform/fmt/fmt.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::delivery {

using platform::fmt::Sprintf;

namespace {
template <size_t N>
bool oneOf(const std::array<std::string_view, N>& known, std::string_view s) {
  return std::find(known.begin(), known.end(), s) != known.end();
}
}  // namespace

Status checkHave(const Have& h) {
  // The first failure wins, so a bad phase hides a bad health.
  if (!oneOf(Phases, h.Phase)) {
    return Fail(
        Sprintf("delivery: phase %q is not backing-up, applying, checking, running, failed, removed or held", h.Phase));
  }
  // An empty digest passes: the JSON leaves the field out when it is empty.
  if (!h.Composed.empty()) {
    if (Status st = checkDigest(h.Composed, "the have's composition digest"); !st) return st;
  }
  if (!oneOf(Healths, h.Health)) {
    return Fail(Sprintf("delivery: health %q is not ok, failed, waits or unknown", h.Health));
  }
  return Ok();
}

Result<Have> DecodeHave(std::string_view bytes) { return decodeVersioned<Have>(bytes, checkHave); }

Result<Presence> DecodePresence(std::string_view bytes) {
  return decodeVersioned<Presence>(bytes, [](const Presence&) { return Ok(); });
}

}  // namespace vorl::sdk::delivery
