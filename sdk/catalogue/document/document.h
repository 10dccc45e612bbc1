// The manifest document's two codecs. The reader fails on anything
// malformed except an unknown key, which it leaves out and records in the
// manifest's note for the strict reader to refuse with; it also takes the
// older "config" for "settings", the per-local-name shapes of "secrets" and
// "contributes", and the requirement marks ("optional-requires",
// "requires-shares" and the object entries of "requires"), folding them into
// the record. The writer folds them back out in one normal form, so what it
// writes reads again to the same record.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/json/value.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// Reads a whole manifest document into out, replacing every member, the
// keyless and hidden ones included. On an error out holds no usable record.
Status readManifest(std::string_view doc, Manifest& out);
// The same over a parsed document value; its raw text is what the settings
// forms are looked for in.
Status readManifestValue(const platform::json::Value& doc, Manifest& out);
Result<Manifest> ReadManifest(std::string_view doc);

// The document of a manifest in its normal form: the keyed members in
// declared order, or, once a keyless member is set, every top-level key in
// bytewise order with the keyless members folded in; in the config form
// when the manifest was read in it.
Result<std::string> WriteManifest(const Manifest& m);

// The keyed members in declared order, empty ones left out but "module";
// the keyless and hidden members are never written.
Result<std::string> marshalFields(const Manifest& m);

// Decodes a JSON text strictly (unknown keys refused) into the keyed
// members alone, bypassing any reader of the manifest's own.
Status decodeFields(std::string_view text, Manifest& out);

// Refuses a "consumes" list (null when the document has none) whose entry is
// an object (or null, an object without keys), naming the first such entry
// and its keys.
Status consumesEntryProblem(const platform::json::Value* consumes);
// Refuses shares named both by the bucket requirement and by its plain
// contribution.
Status checkSharesNotContributed(const Manifest& m);

}  // namespace vorl::sdk::catalogue
