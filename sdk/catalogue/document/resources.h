// How the checks read one resource of a manifest: an object of members of
// any JSON kind, whose "id" and "type" are compared and named in their
// default printed form. A member of an unexpected kind reads as absent.
#pragma once

#include <string>
#include <string_view>

#include "sdk/catalogue/model/members.h"

namespace vorl::sdk::catalogue {

// The member of that name, or null when the resource has none.
const json::Any* memberOf(const Values& resource, std::string_view name);
// The member's text; empty when it is absent or no text.
std::string_view textOf(const Values& resource, std::string_view name);
// Whether the resource's "type", printed in its default form, is kind. Only
// a text prints as a word, so only a text can match.
bool isKind(const Values& resource, std::string_view kind);
// The resource's "id" printed in its default form; "<nil>" without one.
std::string resourceID(const Values& resource);
// Whether the resource is a file the vorl merges: its "merge" is a non-empty
// text.
bool mergeable(const Values& resource);

}  // namespace vorl::sdk::catalogue
