// Contributions to the vorl's own seats: the text or data a module hands
// the holder of a seat, and the "${contribution:<seat>:<kind>[:<where>]}"
// placeholders by which a holder places what it receives in its files.
// Every function here is pure over its arguments and the tables built at
// start; none stops at the first fault.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/template/value.h"
#include "sdk/catalogue/model/manifest.h"
#include "sdk/catalogue/seats/seats.h"

namespace vorl::sdk::catalogue {

// The family the strict reader runs: contributions, numbered from 1: a
// defined seat, a kind it receives, conditions, directory references, data
// kinds, content.
Texts seatContributionProblems(const Manifest& m);

// A seat and one kind it receives, as looked up by the names a manifest
// writes. An unknown seat leaves both null; a known seat that does not
// receive the kind leaves only the receivable null.
struct Receiving {
  const Seat* seat = nullptr;
  const Receivable* receivable = nullptr;

  bool found() const { return receivable != nullptr; }
};
// The seat by name or alias, and the first of its receivables of exactly
// that kind.
Receiving receivable(std::string_view seat, std::string_view kind);

// What a seat receives, as the sentences say it: "it receives no
// contributions", or "it receives " and its kinds in table order joined by
// ", ".
std::string kindsOf(const Seat& s);
// Whether contributions of the kind may also be collected as text items.
bool collectableAsText(const Receivable& r);
// The names of a shape's place fields, in order.
Texts placeFields(const Shape& shape);
// The same names joined by ", ", as the sentences list them.
std::string placeFieldList(const Shape& shape);

// One "${contribution:...}" placeholder in a text, its body cut at the first
// ":" into the seat and at the next into the kind and the where text. The
// views point into the searched text.
struct ContributionPlaceholder {
  // The whole placeholder, "${" to "}".
  std::string_view text;
  std::string_view seat;
  std::string_view kind;
  std::string_view where;
  // The body holds a ":" (a body without one is all seat).
  bool hasKind = false;
};
// Every placeholder in the text, left to right.
std::vector<ContributionPlaceholder> contributionPlaceholders(std::string_view text);

// A where text's place fields and their values.
using PlaceValues = std::map<std::string, std::string, std::less<>>;
// The place fields and values a where text names for the kind: none for an
// empty where text, otherwise pairs field=value joined by ",", each a place
// field of the kind's shape, with one of its values, named once. The first
// fault is the error.
Result<PlaceValues> placeholderWhere(const Receivable& r, std::string_view where);

// The problems of contribution c, at index i from 0, given as data to the
// data kind r: content beside the data, the place fields, the order field
// and the shape's own check.
Texts shapedProblems(std::string_view module, size_t i, const Receivable& r, const SeatContribution& c);
// The problems of the state that a data contribution shows: only the
// contributing module's own declared state, keys of a plain shape.
Texts ownStateProblems(const Manifest& m, size_t i, const Receivable& r, const SeatContribution& c);
// The problems of the contribution placeholders in one resource of m, its
// fields taken in bytewise order of their names.
Texts seatPlaceholderProblems(const Manifest& m, const Values& resource);

// The holders' template function: the value's default text form as a JSON
// string literal, "<", ">", "&", U+2028, U+2029 and DEL escaped.
Result<std::string> quote(const platform::tmpl::Value& v);

}  // namespace vorl::sdk::catalogue
