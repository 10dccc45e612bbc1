// The catalogue's shared vocabulary: the compiled patterns, word lists,
// sets and maps that the manifest reader, the seat checks, the resolution
// and the manifest checks consult. Everything is built once, by one
// initialiser, in a fixed order (a table made from another comes after it),
// and only read afterwards, so any number of tasks read it at once without
// a lock. Every pattern is compiled there once and shared by every check.
// The table of the vorl's own seats, whose verbs quote these tables, is the
// seats' own (seats.h), built after them.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/regex/regex.h"
#include "sdk/catalogue/model/members.h"

namespace vorl::sdk::catalogue {

using platform::regex::Regex;
using WordSet = std::set<std::string, std::less<>>;
using WordMap = std::map<std::string, std::string, std::less<>>;
using TextsMap = std::map<std::string, Texts, std::less<>>;

// One placeholder namespace: the patterns that find its placeholders, and
// the fields in which they are filled, by resource type ("*" for every
// type).
struct filler {
  // The namespace, as in "${" namespace ":" argument "}".
  std::string namespaceName;
  std::vector<Regex> patterns;
  TextsMap fields;
  // Why a placeholder of the namespace is never filled elsewhere; empty but
  // for the secret's.
  std::string why;
};

// One option of a bar block kind.
struct barOption {
  // "text" or "seconds".
  std::string kind;
  bool required = false;
};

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

  // More whole-text names and tokens.
  Regex toolName;
  Regex waitToken;
  Regex eventName;
  Regex stateKeyName;
  Regex capabilityName;
  Regex dataID;
  Regex itemName;
  // Parts shaped like stateName, joined by ":".
  Regex collectionName;
  Regex endpointName;
  Regex attributeKey;
  Regex attributeValue;
  // An environment variable's name.
  Regex variableName;
  // A system account's name, at most 31 characters.
  Regex accountName;
  Regex sha256Hex;
  // A numeric user and group, "1000:1000".
  Regex ownerShape;

  // A service unit whose instance is a setting, "app@${setting:k}.service".
  Regex unitInstance;
  // A group given as a setting reference or a number.
  Regex groupSide;
  // One side of an owner: a setting reference or a number.
  static constexpr std::string_view ownerSide = R"re((?:\$\{setting:[a-z0-9][a-z0-9_.-]*\}|[0-9]+))re";
  // An owner: one side, optionally ":" and a second.
  Regex ownerWithSetting;

  // Placeholders in resources, searched for anywhere in a text.
  // ${dir:<id>}, group 1 the id.
  Regex dirRef;
  // ${secret:<name>}, group 1 an own secret's name.
  Regex placeholder;
  Regex ofPort;
  // ${seat:<seat>:<port>} and ${seat:<seat>:reach}.
  Regex ofSeat;
  Regex ofSeatReach;
  Regex ofMachine;
  Regex ofEnvironment;
  Regex ofShell;
  Regex ofContribution;
  Regex ofBackup;
  Regex ofCollected;
  Regex ofConsumers;
  // ${consumer:<fact>} or ${consumer:<fact>:<alphabet>}.
  Regex consumerFact;
  // A data item's path, matched whole: "dir" or "access", the id, and an
  // optional "/" and sub-path.
  Regex dataPathRef;
  // Any placeholder of a template: group 1 the namespace, 2 the argument.
  Regex templatePlaceholder;
  // A field in braces of a prompt text.
  Regex promptPlaceholder;
  // Anything shaped like a placeholder, of any namespace.
  Regex namespaceShaped;

  // The fifteen placeholder namespaces, "setting" first, "consumer" last.
  std::vector<filler> fillers;
  // A placeholder of one of those namespaces in any letter case on any
  // line, also with an empty argument or unclosed.
  Regex ofKnownNamespace;

  // Retired seat names to the text naming what took their work.
  WordMap RetiredSeats;
  WordSet KindedBenches;
  // A resource type to the node seat through which it is applied.
  WordMap appliedThrough;
  WordSet foundationModules;
  // Verbs removed from vorl-delivery, each to the text naming its
  // replacement.
  WordMap RemovedDeliveryVerbs;

  // A data class to its rank, "none" 0 to "irreplaceable" 4.
  std::map<std::string, int, std::less<>> classRank;
  WordSet healthAddressKeys;
  // A capability to the machine sockets it stands for.
  TextsMap facilitiesOf;

  // Lists fixed in the program's data, in the order output shows them.
  Texts ProvisionerEvents;
  Texts reaches;
  bool enforceSeatDependencies = true;
  Texts sessionFiles;
  Texts powerMoments;
  Texts knownShells;
  Texts knownSlots;
  Texts oldCollectionNamespaces;
  Texts consumerFacts;
  Texts consumerAlphabets;
  Texts ownNameFacts;
  Texts systems;
  Texts reservedSuffixes;
  Texts ReservedStreamPrefixes;
  Texts VorlStreamNames;
  Texts KnownCapabilities;
  Texts systemTrees;
  Texts systemRoots;
  Texts protectedRoots;
  Texts forbiddenBelow;
  Texts engineTrees;

  // The environment names the node's runtime sets for a bundle itself, so a
  // bundle may not give them to itself; exact, case-sensitive.
  WordSet bundleEnvWords;
  // The health keys: the health checks' builder fills them at this place in
  // the start-up. Until those checks are built the set is empty.
  WordSet healthKeys;

  // A bar block kind to its options by name.
  std::map<std::string, std::map<std::string, barOption, std::less<>>, std::less<>> barShows;

  // Verbs removed from vorl-controller, each to the text naming its
  // replacement. Made last of the tables above: the controller's verb
  // descriptions quote it.
  WordMap RemovedControllerVerbs;
};

// The tables, built on the first call. The program calls it once at start,
// before any manifest is read, so that no pass pays for the building.
const Vocabulary& vocabulary();

// The identity bound taken when a provider states none.
const IdentityBound& DefaultIdentityBound();

}  // namespace vorl::sdk::catalogue
