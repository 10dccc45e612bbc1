// Settings layers laid over the values a module serves and contributes:
// the layers are merged over a base value map and the "${setting:<key>}"
// placeholders of its texts filled from them. A later layer overrides an
// earlier one. A placeholder no layer sets is refused, and so is a layer
// that would replace a value the vault fills. The base is never changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/any.h"
#include "sdk/catalogue/machine/layer.h"

namespace vorl::sdk::catalogue {

// What a module serves on a node: the placeholders of a copy of base
// filled from the layers, no layer value merged in.
Result<Values> Settle(const Values& base, const std::vector<Layer>& layers);

// A contribution with the layers laid over base's own keys (a key base
// lacks is not merged in, yet a placeholder may name it), then filled.
// what names the contribution in the sentences.
Result<Values> overridden(const Values& base, const std::vector<Layer>& layers, std::string_view what);

// The merge: the values of every layer but the defaults layer over a copy
// of base, key by key; "ports" is never replaced.
Result<Values> settle(const Values& base, const std::vector<Layer>& layers, std::string_view what);

// The filling of the setting placeholders in the top-level texts of merged
// (texts nested in lists or objects stay as written), each from the last
// layer, the defaults layer too, that sets its key.
Result<Values> filledFromSettings(Values merged, const std::vector<Layer>& layers, std::string_view what);

// over laid on under: two objects merge key by key; anything else is over.
json::Any mergeValue(const json::Any& under, const json::Any& over);

// The path (tls.cert, hosts[2].password) of the first vault-filled text of
// base that value would replace, at the path at; empty when none. Keys of
// base the value does not name are not looked at. A null base is absent.
std::string secretReplacedBy(const json::Any* base, const json::Any& value, std::string_view at);

// "; set today: " and every key the layers other than the defaults set,
// sorted (a key two layers set is listed twice), or "; no setting is set
// for this module".
std::string orNoSettings(const std::vector<Layer>& layers);

// A JSON value as plain text: null as nothing, a text as itself, a whole
// number in decimal without a point (its exact digits, however large), any
// other number with at most six fractional digits, an object or a list in
// its default printed form.
std::string plainly(const json::Any& value);

}  // namespace vorl::sdk::catalogue
