// The document form of a served verb: a bare name, or the object read
// strictly.
#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"
#include "platform/json/writer.h"
#include "sdk/catalogue/model/fields.h"
#include "sdk/catalogue/model/seat_records.h"
#include "sdk/catalogue/document/unknown_fields.h"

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
  if (read.Name.empty()) {
    // Shown compact, as the manifest's writer would put it, however the
    // document spaced it.
    Result<std::string> compact = json::Compact(v.Raw());
    return Fail(Errorf("a served verb has no name: %s", compact ? *compact : std::string(v.Raw())));
  }
  out = std::move(read);
  return Ok();
}

}  // namespace vorl::sdk::catalogue
