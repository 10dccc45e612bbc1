// The manifest's keyed members through its field table alone.
#include "platform/json/codec.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "sdk/catalogue/document/document.h"
#include "sdk/catalogue/model/fields.h"

namespace vorl::sdk::catalogue {

Result<std::string> marshalFields(const Manifest& m) {
  json::Writer w;
  json::EncodeFields(w, m);
  // A number with no JSON form surfaces here, after encoding, so the text is taken only once the
  // writer reports no error.
  if (w.Err()) return Fail(*w.Err());
  return w.Take();
}

Status decodeFields(std::string_view text, Manifest& out) {
  // A syntax error returns here with out still untouched.
  VORL_ASSIGN_OR_RETURN(json::Document doc, json::ParseWholeView(text));
  return json::ReadFields(doc.Root(), out, json::Mode::Strict);
}

}  // namespace vorl::sdk::catalogue
