/*
 * Turns a JSONValue into compact JSON text and defines the sentinel error behind ErrChanged.
 */
#include "sdk/wire/values.h"

#include "platform/json/writer.h"

namespace vorl::sdk {

namespace {
const Error errChanged = Error::Sentinel("the key was written by another writer first");
}  // namespace
const Error& ErrChanged = errChanged;

// ---- JSONValue ------------------------------------------------------------

Result<std::string> JSONValue::Text() const {
  // A record that failed to marshal in Of reports its error here, before writing.
  if (err_) return Fail(*err_);
  json::Writer w;
  if (isRaw_) {
    VORL_RETURN_IF_ERROR(w.WriteRaw(raw_));
  } else {
    w.Write(any_);
    if (w.Err()) return Fail(*w.Err());
  }
  return w.Take();
}

}  // namespace vorl::sdk
