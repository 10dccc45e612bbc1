// Unknown keys of a manifest. A manifest written for an older or newer kit
// may carry keys this kit does not know, at the top or deep inside a value.
// Its reader still reads everything it knows and keeps an exact note of what
// it left out: the unknown-key error stays recognisable through every
// reader's own words, and prunedFields removes, as little at a time as it
// can find, what keeps the manifest from decoding, naming each removed
// place as a path.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/any.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// The payload of an error for one unknown key met by a strict reader: the
// key's name as the JSON reader reported it. The error's text is the JSON
// reader's, unchanged, and its cause is the JSON reader's error.
struct UnknownFieldError : platform::errors::Payload {
  explicit UnknownFieldError(std::string field) : Field(std::move(field)) {}
  std::string Field;
};

// An error whose own text is the JSON reader's unknown-key text becomes an
// error with an UnknownFieldError payload that wraps it; any other error,
// one that wraps such a text in words of its own included, is returned
// unchanged.
Error typedUnknown(Error err);

// The name of the first unknown key found in err (after typedUnknown) or in
// any error it wraps, in unwrapping order.
std::optional<std::string> asUnknownField(const Error& err);

// What prunedFields read, and the places it removed in the order removed.
struct Pruned {
  Manifest Fields;
  Texts Removed;
};

// Reads the top-level members (name to raw JSON text) strictly into the
// keyed members of a manifest, removing what keeps each member from
// decoding, at most 65 places a member. Fails with a member's decoding error
// when that is no unknown key, when no member of the key's name can be
// found, or when a member still fails after 65 removals.
Result<Pruned> prunedFields(const std::map<std::string, std::string>& members);

// The steps of prunedFields, for the readers that share them.
//
// The decoding error of an object holding only that member, or none.
Status decodesAlone(std::string_view name, const platform::json::Any& value);
// Removes every member named key from every object at any depth of value,
// the value itself included; how many were removed.
size_t removeEvery(platform::json::Any& value, std::string_view key);

// The reader's note when pruning read the manifest: the first unknown-key
// error's text, " (read without ", the removed places and ")".
std::string readWithoutNote(const Error& first, const Texts& removed);
// The reader's note when pruning failed: the first unknown-key error's
// text, " (read no further: ", the failure's text and ")".
std::string readNoFurtherNote(const Error& first, const Error& failure);

// The refusal of a manifest whose decoding error names a renamed top-level
// key in double quotes: "this manifest says "old", which is now called
// "new": " and the error, which stays its cause. None when no renamed key
// is named.
std::optional<Error> renamedKeyRefusal(const Error& decodeErr);

}  // namespace vorl::sdk::catalogue
