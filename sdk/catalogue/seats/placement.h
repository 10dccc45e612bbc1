// Placement by a seat's holder: the templates under a claim's "renders" that
// turn one contribution's data into a piece of the holder's file, and the
// check that the holder's placeholders place every combination of a data
// kind's place values exactly once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/template/template.h"
#include "sdk/catalogue/model/manifest.h"
#include "sdk/catalogue/seats/seat_contributions.h"
#include "sdk/catalogue/seats/seats.h"

namespace vorl::sdk::catalogue {

// The family the strict reader runs: what a claimed seat's templates place
// for each data kind.
Texts placementProblems(const Manifest& m);

// The functions a holder's template may call besides the engine's own: only
// "quote". Built on the first call and only read afterwards.
const platform::tmpl::Funcs& renderFuncs();

// The holder's template for a data kind of the seat, parsed under the name
// "<seat>:<kind>": from the first claim that names the seat (or an alias of
// it). A missing or blank template, or one that does not parse, is the error.
Result<platform::tmpl::Template> holderTemplate(const Manifest& holder, const Seat& seat, std::string_view kind);

// One piece rendered with a parsed holder template, over a view of "module",
// "machine" and then every entry of the data (which may replace either).
// The output may be blank; an output that prints a value the view lacks
// ("<no value>") is an error.
Result<std::string> renderPiece(const platform::tmpl::Template& t, std::string_view module, std::string_view machine,
                                const Values& data);

// Whether some resource's content holds a placeholder for the kind of the
// seat, however narrowed.
bool placesKind(const Manifest& m, const Seat& s, std::string_view kind);

// A combination: each place field of a shape with one of its values.
using Combination = PlaceValues;
// Every combination of the place fields, the first field varying slowest.
// A field without values leaves none; no fields leave the one empty
// combination.
std::vector<Combination> combinations(const std::vector<PlaceField>& places);
// Whether a placeholder's where values take the combination: each of them
// has the same value there. No where values take every combination.
bool covers(const PlaceValues& where, const Combination& combination);
// The combination's entries as field=value in bytewise order of the fields,
// joined by ",".
std::string comboKey(const Combination& combination);

}  // namespace vorl::sdk::catalogue
