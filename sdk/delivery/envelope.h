// The envelope every versioned delivery record shares: a JSON object whose
// integer field "v" comes first and must be 1. Encoders stamp it on a copy
// of the record after the record's check; decoders look at it before any
// other field, so a record of another version is reported as such and never
// as a shape or field fault.
//
// A record type brings a member `V` (int64_t) and a field table whose first
// field is "v":
//
//   struct Held {
//     int64_t V = 0;
//     std::string Node, Words;
//     static constexpr auto JsonFields() { ... Field("v", &Held::V), ... }
//   };
//   Result<std::string> EncodeHeld(const Held& h) { return encodeVersioned(h, checkHeld); }
//   Result<Held> DecodeHeld(std::string_view b) { return decodeVersioned<Held>(b, checkHeld); }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/errors/errors.h"
#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"

namespace vorl::sdk::delivery {

// The only version any reader reads.
inline constexpr int64_t Version = 1;

// "delivery: unknown value version": wrapped by every refusal of a missing
// or other "v", so Is(err, ErrUnknownVersion) tells an old or new record from
// a damaged one.
extern const Error ErrUnknownVersion;

// Reads the whole text as one JSON object and checks its "v": no error when
// it is 1. Not JSON, trailing bytes or a "v" that is no integer give
// "delivery: value is not JSON: ..."; a missing, null or other "v" wraps
// ErrUnknownVersion.
Status checkVersion(std::string_view bytes);

// The parsed text after its version passed, for decoders that read the
// record themselves (strictly, say). The document views bytes: keep them
// alive while it is used.
Result<platform::json::Document> parseVersioned(std::string_view bytes);

// The envelope's lenient read: checkVersion, then the whole value into
// record; a read error e gives "delivery: value does not fit its shape: e".
template <class R>
Status decode(std::string_view bytes, R& record) {
  auto doc = parseVersioned(bytes);
  if (!doc) return Fail(doc.error());
  if (Status st = platform::json::DecodeValue(doc->Root(), record); !st) {
    return Fail(platform::fmt::Errorf("delivery: value does not fit its shape: %w", st.error()));
  }
  return Ok();
}

// A copy of record with "v" set to the version this kit writes.
template <class R>
R stamped(R record) {
  record.V = Version;
  return record;
}

// The codec pattern of a versioned record. Encoding runs check on the
// record as given (its "v" is not looked at) and writes a stamped copy as
// compact JSON; the caller's record is not changed.
template <class R, class Check>
Result<std::string> encodeVersioned(const R& record, Check&& check) {
  VORL_RETURN_IF_ERROR(check(record));
  return platform::json::Marshal(stamped(record));
}

// Decoding reads a fresh record through the envelope and runs check on it;
// any error comes back unwrapped, with no record.
template <class R, class Check>
Result<R> decodeVersioned(std::string_view bytes, Check&& check) {
  R record{};
  VORL_RETURN_IF_ERROR(decode(bytes, record));
  VORL_RETURN_IF_ERROR(check(record));
  return record;
}

}  // namespace vorl::sdk::delivery
