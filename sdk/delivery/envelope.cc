/*
 * Parses a record's text once, checks "v" on the parsed root, and hands the document on only when
 * that passes, so a decoder built on it reads no fields of another version.
 */
#include "sdk/delivery/envelope.h"

#include <optional>

namespace vorl::sdk::delivery {

using platform::fmt::Errorf;

const Error ErrUnknownVersion = Error::Sentinel("delivery: unknown value version");

namespace {

// Only "v": every other member is passed over, so any record's text fits.
struct versionProbe {
  // Optional, so that a missing or null "v" stays apart from a written 0, which is refused by its
  // number.
  std::optional<int64_t> V;
  static constexpr auto JsonFields() { return platform::json::Fields(platform::json::Field("v", &versionProbe::V)); }
};

Status checkRoot(const platform::json::Value& root) {
  versionProbe probe;
  // A root that is no object fails here too, except null, which leaves V empty.
  if (Status st = platform::json::DecodeValue(root, probe); !st) {
    return Fail(Errorf("delivery: value is not JSON: %w", st.error()));
  }
  if (!probe.V) return Fail(Errorf("%w: no version in the value, this reader reads %d", ErrUnknownVersion, Version));
  if (*probe.V != Version) {
    return Fail(Errorf("%w: the value is version %d, this reader reads %d", ErrUnknownVersion, *probe.V, Version));
  }
  return Ok();
}

}  // namespace

Result<platform::json::Document> parseVersioned(std::string_view bytes) {
  auto doc = platform::json::ParseWholeView(bytes);
  if (!doc) return Fail(Errorf("delivery: value is not JSON: %w", doc.error()));
  VORL_RETURN_IF_ERROR(checkRoot(doc->Root()));
  return doc;
}

Status checkVersion(std::string_view bytes) {
  auto doc = parseVersioned(bytes);
  if (!doc) return Fail(doc.error());
  return Ok();
}

}  // namespace vorl::sdk::delivery
