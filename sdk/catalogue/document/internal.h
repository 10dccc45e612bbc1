// Helpers shared by the files of the catalogue from this layer up (not part
// of the API).
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"
#include "sdk/catalogue/document/unknown_fields.h"

namespace vorl::sdk::catalogue {

// The compact JSON text of a value, or the writer's error (a number that
// has no JSON form). Every encode of the catalogue goes through here.
template <class T>
Result<std::string> toJson(const T& v) {
  platform::json::Writer w;
  platform::json::Encode(w, v);
  if (w.Err()) return Fail(*w.Err());
  return w.Take();
}

// The object form of a member read strictly (unknown keys refused, at any
// depth) through its field table. A failure is the member's sentence naming
// its accepted form, ": " and the decoding error, whose unknown key stays
// findable for the manifest reader to prune.
template <class T>
Result<T> strictObject(const platform::json::Value& v, std::string_view form) {
  T read;
  if (Status st = platform::json::ReadFields(v, read, platform::json::Mode::Strict); !st) {
    return Fail(platform::fmt::Errorf("%s: %w", form, typedUnknown(st.error())));
  }
  return read;
}

// The texts with sep between each two ("a, b, c" for ", ").
inline std::string joinTexts(const Texts& texts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += sep;
    out += texts[i];
  }
  return out;
}

}  // namespace vorl::sdk::catalogue
