// The catalogue's shared vocabulary: the compiled patterns, word lists,
// sets and maps that the manifest reader, the seat checks, the resolution
// and the manifest checks consult, and the table of the vorl's own seats.
// Everything is built once, by one initialiser, and only read afterwards,
// so any number of tasks read it at once without a lock.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/regex/regex.h"
#include "sdk/catalogue/members.h"
#include "sdk/catalogue/seats.h"

namespace vorl::sdk::catalogue {

using platform::regex::Regex;
using WordSet = std::set<std::string, std::less<>>;
using WordMap = std::map<std::string, std::string, std::less<>>;

struct Vocabulary {
  Vocabulary();
  Vocabulary(const Vocabulary&) = delete;
  Vocabulary& operator=(const Vocabulary&) = delete;

  // Whole-text patterns.
  // A usable name: dot-separated parts, each a lower-case letter or digit
  // followed by lower-case letters, digits and "-".
  Regex name;
  // The rest of a family member's name behind the family's prefix.
  Regex memberRest;
  // Each part of a state read.
  Regex stateName;
  // The To of a bucket share: a module's name, or "seat:" and a seat's.
  Regex shareTarget;
  // The JSON reader's text for an unknown key; group 1 the key.
  Regex unknownFieldText;

  // Patterns searched for anywhere in a text.
  // ${access:<id>}, group 1 the id.
  Regex accessRef;
  // ${config:<key>} and ${setting:<key>}, group 1 the key.
  Regex configRef;
  Regex settingRef;
  // The member names "takes-config" and "takes-settings" in raw JSON, group
  // 1 the white space before the colon.
  Regex takesConfigKey;
  Regex takesSettingsKey;
  // ${bound:<requirement>:<fact>} with an optional "|default:<text>";
  // groups 1 to 3.
  Regex bound;

  // The generic provision names, each to the engines a manifest names
  // instead.
  WordMap engineGeneric;
  // An old top-level manifest key to the key that took its place.
  WordMap renamed;
  // Account facts the vorl places itself.
  WordSet accountFacts;

  // The setting keys the vorl reads itself from an assignment's settings.
  WordSet vorlWords;
  // Single words that name a value only an operator knows.
  WordSet operatorsOwn;
  // Two-word compounds, joined by "-", that name an operator's value.
  WordSet operatorsCompounds;
  // First words that make a key of several words an amount or a switch.
  WordSet aboutAnAmount;

  // Whole ids and id beginnings of the files the vorl makes itself.
  Texts vorlMadeIDs;
  Texts vorlMadePrefixes;

  // The identity bound taken when a provider states none for a provision
  // its consumers are identified by.
  IdentityBound defaultIdentityBound;

  // The vorl's own seats in table order, and old seat names to current ones.
  std::vector<Seat> seats;
  WordMap aliases;
};

// The tables, built on the first call. The program calls it once at start,
// before any manifest is read, so that no pass pays for the building.
const Vocabulary& vocabulary();

// The identity bound taken when a provider states none.
const IdentityBound& DefaultIdentityBound();

// The rows of the built-in seats table, made by the initialiser after every
// other table, which it hands over (the tables are not yet reachable through
// vocabulary() while they are built).
std::vector<Seat> builtinSeats(const Vocabulary& tables);

}  // namespace vorl::sdk::catalogue
