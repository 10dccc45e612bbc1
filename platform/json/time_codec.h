// The JSON form of a clock time, as the peers write it: an RFC 3339 text
// with up to nine fraction digits and its zone ("Z" for UTC). Reading takes
// null as "leave it as it was" and anything but a JSON text as an error; the
// text between the quotes is parsed as it stands, without unescaping, as the
// peers' time reader does.
//
// Header-only, so the JSON layer itself needs no clock: a library that
// includes this links vorl_platform_clock.
#pragma once

#include "platform/clock/clock.h"
#include "platform/json/codec.h"

namespace vorl::platform::json {

template <>
struct Codec<clock::Time> {
  static Status Read(const Value& v, clock::Time& t, DecodeCtx&) {
    if (v.IsNull()) return Ok();
    if (!v.IsString()) return Fail("Time.UnmarshalJSON: input is not a JSON string");
    std::string_view raw = v.Raw();
    Result<clock::Time> parsed = clock::ParseRFC3339(raw.substr(1, raw.size() - 2));
    if (!parsed) return Fail(parsed.error());
    t = *parsed;
    return Ok();
  }
  static void Write(Writer& w, const clock::Time& t) { w.String(t.FormatRFC3339Nano()); }
  static bool IsZero(const clock::Time& t) { return t.IsZero(); }
};

}  // namespace vorl::platform::json
