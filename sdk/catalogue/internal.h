// Helpers shared by the files of this folder (not part of the API).
#pragma once

#include <string>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"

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

}  // namespace vorl::sdk::catalogue
