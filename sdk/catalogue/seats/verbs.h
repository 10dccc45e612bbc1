// The verbs the built-in seats serve, and their input schemas. Each is a JSON
// schema object: "type" "object", "properties" (every property a text with
// its description; a switch also lists "true" and "false") and "required"
// (only when not empty). Schemas are written with their members sorted, as
// every map the kit writes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "sdk/catalogue/model/members.h"
#include "sdk/catalogue/model/seat_records.h"

namespace vorl::sdk::catalogue {

// One verb of a table: a holder must serve it unless it is optional.
Verb servedVerb(std::string_view name, std::string_view description, Values input, Texts replaces = {},
                bool optional = false);

// A property's name to its description.
using Properties = std::map<std::string, std::string, std::less<>>;

// An object schema of text properties. Every switch must be a property: one
// that is not is a fault of the tables, and stops the program at start.
Values schema(const Properties& properties, const Texts& required = {}, const Texts& switches = {});
// The schema with each named property turned into a list of texts that
// keeps its description (and drops a switch's values). A name that is not a
// property stops the program, as in schema.
Values listed(Values input, const Texts& names);
// The schema of a vault verb that takes its value in two steps: the first
// step's properties and the second step's "call" and "sealed", none
// required.
Values vaultIntake(const Properties& first);
// The schema with one more property, "holders": the holders a provider's
// tool may answer a value for, each {node, module}.
Values withHolders(Values input);

}  // namespace vorl::sdk::catalogue
