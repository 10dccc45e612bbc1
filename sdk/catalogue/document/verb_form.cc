// The document form of a served verb: a bare name, or the object read
// strictly.
#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"
#include "sdk/catalogue/document/unknown_fields.h"
#include "sdk/catalogue/model/fields.h"
#include "sdk/catalogue/model/seat_records.h"

namespace vorl::sdk::catalogue {

using platform::fmt::Errorf;

Status Verb::ReadJson(const json::Value& v, Verb& out, json::DecodeCtx&) {
  if (v.IsString()) {
    out = Verb{};
    out.Name.assign(v.AsString());
    return Ok();
  }
  Verb read;
  if (Status st = json::ReadFields(v, read, json::Mode::Strict); !st) {
    return Fail(Errorf("a served verb is a name or {name, description, input, output}: %w", typedUnknown(st.error())));
  }
  // Quoted as the manifest wrote it, so its writer finds it.
  if (read.Name.empty()) return Fail(Errorf("a served verb has no name: %s", v.Raw()));
  out = std::move(read);
  return Ok();
}

}  // namespace vorl::sdk::catalogue
