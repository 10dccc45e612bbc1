// Whether a config-form value's validation suits its declared type: its
// enum, bounds and pattern, and its default against all of them.
#pragma once

#include <string_view>

#include "sdk/catalogue/model/members.h"

namespace vorl::sdk::catalogue {

// Whether a JSON value is of a declared type: "number", "string",
// "boolean", "object" or "list". Null is of no type; any other type (the
// empty one included) has no values.
bool ofType(const json::Any& value, std::string_view type);

// The problems of the declaration's type, enum, minimum, maximum, pattern
// and default, in checking order; each sentence begins in lower case and
// names no module (the caller puts its own prefix before it). A pattern
// that is no regular expression is one of them.
Texts validationProblems(const SettingDeclaration& d);

}  // namespace vorl::sdk::catalogue
