// The member records a module manifest holds besides its texts and lists:
// offers, logs and own secrets, state and stream declarations, setting
// declarations and the marks of the two settings forms, bucket shares, the
// data section, the three policies and the predefined keys.
//
// Each record is a plain value owned by the manifest that holds it. Its
// field table (fields.h) lists the document keys in declared order and
// serves both the decoder and the encoder; the records with a short document form ("a bare
// name or an object") carry their own readers and writers on top of it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/any.h"
#include "platform/json/flat_string_map.h"

namespace vorl::platform::json {
class DecodeCtx;
class Writer;
}  // namespace vorl::platform::json

namespace vorl::sdk::catalogue {

namespace json = platform::json;

using Texts = std::vector<std::string>;
// An object of values: member name to any JSON value (what a contribution,
// a served value or a resource holds). Flat: a manifest holds many small
// ones, and an insert moves the members after it (no reference into one
// outlives an insert).
using Values = json::FlatStringMap<json::Any>;

// ---- offers ---------------------------------------------------------------

// How the credential that an offer's consumers receive is formed.
struct OfferCredential {
  // One of the module's own secrets whose value every consumer receives.
  std::string Own;
  // "software" when the module's software issues the credential, "outside"
  // when a person gives it.
  std::string IssuedBy;
  // The tool of the module that answers a credential its software issues.
  std::string Tool;

  static constexpr auto JsonFields();
  bool operator==(const OfferCredential&) const = default;
};

// The bound on the consumer identities a provider keeps. Its document form
// is false for None, otherwise {max, in}; the field table is that object.
struct OfferIdentity {
  // The provider keeps no name of its consumers (the document's false).
  bool None = false;
  // The longest identity it takes.
  int64_t Max = 0;
  // What keeps the identities.
  std::string In;

  static constexpr auto JsonFields();
  // The document form (offers.cc).
  static Status ReadJson(const json::Value& v, OfferIdentity& out, json::DecodeCtx& ctx);
  static void WriteJson(json::Writer& w, const OfferIdentity& identity);
  bool operator==(const OfferIdentity&) const = default;
};

// The longest consumer identity a backend takes and what keeps the
// identities; the zero bound is unbounded.
struct IdentityBound {
  int64_t Max = 0;
  std::string In;

  bool Bounded() const { return Max > 0; }

  static constexpr auto JsonFields();
  bool operator==(const IdentityBound&) const = default;
};

// One entry of a manifest's "provides": a name the module provides.
struct Offer {
  std::string Name;
  // "node" (the default when empty) or "vorl".
  std::string Scope;
  std::optional<OfferCredential> Credential;
  // "machine" (usable only on its own machine) or empty.
  std::string Reach;
  std::optional<OfferIdentity> Identity;
  // Whether the provider keeps its consumers' data; absent differs from false.
  std::optional<bool> KeepsConsumerData;
  // Empty, or "helper": a helper answers the provision.
  std::string AnsweredBy;

  std::string_view At() const { return Scope.empty() ? std::string_view("node") : std::string_view(Scope); }
  bool MachineReach() const { return Reach == "machine"; }

  static constexpr auto JsonFields();
  // The document form, a bare name or the object (offers.cc).
  static Status ReadJson(const json::Value& v, Offer& out, json::DecodeCtx& ctx);
  static void WriteJson(json::Writer& w, const Offer& offer);
  bool operator==(const Offer&) const = default;
};

// ---- logs and own secrets ---------------------------------------------------

// One entry of "logs": a bare name, or {name, max-mib}.
struct LogDeclaration {
  // The log's local name.
  std::string Name;
  // The cap in MiB; 0 means the default.
  int64_t MaxMiB = 0;

  static constexpr int64_t kDefaultMiB = 1024;
  int64_t Cap() const { return MaxMiB == 0 ? kDefaultMiB : MaxMiB; }

  static constexpr auto JsonFields();
  // The document form (secrets_logs.cc).
  static Status ReadJson(const json::Value& v, LogDeclaration& out, json::DecodeCtx& ctx);
  static void WriteJson(json::Writer& w, const LogDeclaration& log);
  bool operator==(const LogDeclaration&) const = default;
};

// One of the module's own secrets: a file the module keeps.
struct OwnSecret {
  // Where the module keeps the secret; a family's path holds one "*", which
  // each member's name replaces.
  std::string Path;
  // "at-start" or "applied".
  std::string Taken;
  // "outside" when a party outside the vorl issues the value; empty when the
  // vorl may make it.
  std::string IssuedBy;
  // A one-line prompt for the value.
  std::string Prompt;
  // The account that owns the secret: one the module makes.
  std::string Owner;

  // Whether the vorl may make the value itself.
  bool VorlMayMake() const { return Taken == "at-start" && IssuedBy != "outside"; }
  // Whether only the path is set, so the secret is written as a bare path.
  bool PathOnly() const { return Taken.empty() && IssuedBy.empty() && Prompt.empty() && Owner.empty(); }

  // The fields are listed in the order the object form is written, which is
  // sorted by key; the path is always written.
  static constexpr auto JsonFields();
  bool operator==(const OwnSecret&) const = default;
};

// Whether a secret's name names a family: it ends in "-*".
inline bool IsFamily(std::string_view name) { return name.ends_with("-*"); }
// A family's prefix: its name without the final "*" (db-* has db-).
inline std::string_view FamilyPrefix(std::string_view family) {
  return family.ends_with('*') ? family.substr(0, family.size() - 1) : family;
}

// What OwnSecrets::Lookup finds (below).
struct FoundSecret;

// The member "own-secrets": secret name to OwnSecret. A name that ends in
// "-*" names a family whose prefix is the name without the final "*"; every
// other name is a plain secret. Queries in secrets_logs.cc.
struct OwnSecrets {
  std::map<std::string, OwnSecret, std::less<>> Entries;

  bool IsZero() const { return Entries.empty(); }
  // A new map with every entry that is not a family.
  OwnSecrets Plain() const;
  // The family names, sorted bytewise.
  Texts Families() const;
  // Every entry's name, families included, to its path.
  std::map<std::string, std::string> Paths() const;
  // The secret a name stands for: its plain entry, or a member of the
  // family with the longest name that it belongs to.
  std::optional<FoundSecret> Lookup(std::string_view name) const;

  static Status ReadJson(const json::Value& v, OwnSecrets& out, json::DecodeCtx& ctx);
  static void WriteJson(json::Writer& w, const OwnSecrets& secrets);
  bool operator==(const OwnSecrets&) const = default;
};

struct FoundSecret {
  // For a family member, the family's entry with its member's name in the
  // path.
  OwnSecret Secret;
  // The family's name; empty for a plain secret.
  std::string Family;
  bool operator==(const FoundSecret&) const = default;
};

// ---- state and streams ----------------------------------------------------------

// One entry of "state": a bucket the module keeps.
struct StateDeclaration {
  std::string Name;
  // How many values of a key the bucket keeps; 0 is unset.
  int64_t History = 0;
  // How long an entry lives, in seconds; 0 is unset.
  int64_t TTLSeconds = 0;
  bool PerMachine = false;
  bool KeyTTL = false;

  static constexpr auto JsonFields();
  // The document form, a bare name or the object (streams.cc).
  static Status ReadJson(const json::Value& v, StateDeclaration& out, json::DecodeCtx& ctx);
  static void WriteJson(json::Writer& w, const StateDeclaration& state);
  bool operator==(const StateDeclaration&) const = default;
};

// A part of a stream granted through a settings value.
struct StreamGrant {
  // A settings key.
  std::string Config;
  // An event pattern holding "{key}", where the granted value goes.
  std::string Events;

  static constexpr auto JsonFields();
  // The events pattern with its first "{key}" replaced by value (streams.cc).
  std::string Granted(std::string_view value) const;
  // The strict object form (streams.cc).
  static Status ReadJson(const json::Value& v, StreamGrant& out, json::DecodeCtx& ctx);
  bool operator==(const StreamGrant&) const = default;
};

// One entry of "streams".
struct StreamDeclaration {
  std::string Name;
  // The event patterns the stream carries; always written, so a list that
  // was never given stays apart from an empty one (null against []).
  std::optional<Texts> Events;
  // How many days a message is kept; 0 means 7.
  int64_t MaxAgeDays = 0;
  // The size cap in MiB; 0 means 1024.
  int64_t MaxMiB = 0;
  std::optional<StreamGrant> Grant;
  // Empty, or "work-queue".
  std::string Retention;
  // How often a work-queue message is delivered at most.
  int64_t MaxDeliveries = 0;
  // The duplicate window of a work-queue stream in hours.
  int64_t Duplicates = 0;

  static constexpr int64_t kDefaultDays = 7;
  static constexpr int64_t kDefaultMiB = 1024;
  int64_t Days() const { return MaxAgeDays == 0 ? kDefaultDays : MaxAgeDays; }
  int64_t Cap() const { return MaxMiB == 0 ? kDefaultMiB : MaxMiB; }
  // The stream's name on the bus, and whether some event pattern of the
  // stream holds every event the given pattern matches (streams.cc).
  std::string BusName() const;
  bool Carries(std::string_view pattern) const;

  static constexpr auto JsonFields();
  // The strict object form (streams.cc); written through the table.
  static Status ReadJson(const json::Value& v, StreamDeclaration& out, json::DecodeCtx& ctx);
  bool operator==(const StreamDeclaration&) const = default;
};

// ---- settings -------------------------------------------------------------------

// One value a module declares: the element of the manifest's "settings".
// Kind, Default and Why belong to the settings form; the rest to the config
// form. The table writes the settings form.
struct SettingDeclaration {
  // The kind of value; "preference" is the only kind the settings checks
  // accept.
  std::string Kind;
  // The default; null means none.
  json::Any Default;
  // One sentence on why this default.
  std::string Why;
  // "number", "string", "boolean", "object" or "list".
  std::string Type;
  // What the value is, with its unit.
  std::string Description;
  // The allowed values.
  std::vector<json::Any> Enum;
  // The lowest and highest allowed numbers; absent is not 0.
  std::optional<double> Minimum;
  std::optional<double> Maximum;
  // A regular expression the whole text value must match.
  std::string Pattern;
  // The value may be an object or a list, or falls back to a trusted
  // predefined key.
  bool Trusted = false;
  // The predefined key this value falls back to.
  std::string Predefined;
  // The operator must set the value; it has no default.
  bool Required = false;
  // The module's code reads the value itself, so no file needs to place it.
  bool Runtime = false;

  static constexpr auto JsonFields();
  // Writes the settings form when Kind or Why is set, else the config form's
  // members (settings_form.cc). Read through the table.
  static void WriteJson(json::Writer& w, const SettingDeclaration& d);
  bool operator==(const SettingDeclaration&) const = default;
};

// The marks of each settings form met in a manifest's text, each list in
// the order found. Never read from or written to JSON.
struct ConfigForms {
  Texts Config;
  Texts Settings;
  bool operator==(const ConfigForms&) const = default;
};

// The marks, as they stand in the lists (the "…" is the one character
// U+2026).
inline constexpr std::string_view kConfigRefMark = "${config:…}";
inline constexpr std::string_view kTakesConfigMark = "takes-config";
inline constexpr std::string_view kConfigMemberMark = "config";
inline constexpr std::string_view kSettingRefMark = "${setting:…}";
inline constexpr std::string_view kTakesSettingsMark = "takes-settings";
inline constexpr std::string_view kSettingsMemberMark = "settings";

// ---- requirements ---------------------------------------------------------------

// One other party that may use the module's bucket.
struct BucketShare {
  // A module name, or "seat:" and a seat name.
  std::string To;
  // "get", "put" or both; always written.
  std::optional<Texts> Methods;

  static constexpr auto JsonFields();
  bool operator==(const BucketShare&) const = default;
};

// ---- data -----------------------------------------------------------------------

// How one data item is backed up: at most one of the three forms is set.
// Its document form is "copy", "none" or {dump, into}; the field table is
// the object.
struct DataBackup {
  // The item's files are copied.
  bool Copy = false;
  // The item is not backed up.
  bool None = false;
  // The command that dumps the item.
  std::string Dump;
  // The own data item the dump writes into, which is then copied.
  std::string Into;

  static constexpr auto JsonFields();
  // The document form (data.cc).
  static Status ReadJson(const json::Value& v, DataBackup& out, json::DecodeCtx& ctx);
  static void WriteJson(json::Writer& w, const DataBackup& backup);
  bool operator==(const DataBackup&) const = default;
};

// One of the module's own data items.
struct DataItem {
  // Lower-case letters, digits and dashes.
  std::string ID;
  // "${dir:" or "${access:", the id of a directory or access, and "}", or a
  // path beneath one.
  std::string Path;
  // "irreplaceable", "valuable", "rebuildable" or "cache".
  std::string Class;
  std::optional<DataBackup> Backup;
  // The redundancy that protects it, with why that is enough.
  std::string Redundancy;
  // A data duration: the bound on the age of its newest good backup.
  std::string Within;
  // "walk" (when not stated), "dataset" or "shallow".
  std::string Measure;
  // A data duration: it expects a write within this time.
  std::string Active;
  std::string Why;

  static constexpr auto JsonFields();
  bool operator==(const DataItem&) const = default;
};

// What the module keeps of its consumers' data for one provision.
struct ConsumerData {
  // "irreplaceable", "valuable", "rebuildable", "cache" or "none".
  std::string Class;
  // Where the data lives: an own item id or a provision it requires.
  std::string In;
  std::string Why;

  static constexpr auto JsonFields();
  bool operator==(const ConsumerData&) const = default;
};

// What the module keeps with the provider of one provision it requires.
struct KeptData {
  std::string Class;
  std::string Why;

  static constexpr auto JsonFields();
  bool operator==(const KeptData&) const = default;
};

// The manifest's "data" section.
struct Data {
  std::vector<DataItem> Own;
  // A provision the module provides to what it keeps of its consumers' data.
  std::map<std::string, ConsumerData> Consumers;
  // A provision the module requires to what it keeps with its provider.
  std::map<std::string, KeptData> KeptBy;

  static constexpr auto JsonFields();
  bool operator==(const Data&) const = default;
};

// ---- policies -------------------------------------------------------------------

struct UpgradePolicy {
  // "roll", "together" or "record".
  std::string Policy;
  std::string Why;

  static constexpr auto JsonFields();
  bool operator==(const UpgradePolicy&) const = default;
};

struct UnhealthyPolicy {
  // "urgent" or "warning".
  std::string Severity;
  // What people lose while the module is broken.
  std::string Why;

  static constexpr auto JsonFields();
  bool operator==(const UnhealthyPolicy&) const = default;
};

// A zone name answered by one of the module's listens.
struct Zone {
  std::string Name;
  std::string Listen;

  static constexpr auto JsonFields();
  bool operator==(const Zone&) const = default;
};

// ---- predefined keys ------------------------------------------------------------

struct PredefinedKey {
  std::string Type;
  std::string Description;
  std::vector<json::Any> Enum;
  std::optional<double> Minimum;
  std::optional<double> Maximum;
  std::string Pattern;
  bool Trusted = false;

  static constexpr auto JsonFields();
  bool operator==(const PredefinedKey&) const = default;
};

// A predefined key's name to the key. A manifest holds it by pointer: no
// pointer means that no list is known where the manifest is judged, which
// differs from a known list that is empty.
using PredefinedList = std::map<std::string, PredefinedKey>;

}  // namespace vorl::sdk::catalogue
