// The field tables of the manifest's records: each record's document keys
// in declared order, which its encoder and its decoder share. Apart from the
// records, so that a file that only reads a record's members does not pay
// for building its tables; every file that reads or writes a record through
// the codec includes this header.
#pragma once

#include "platform/json/codec.h"
#include "sdk/catalogue/model/manifest.h"
#include "sdk/catalogue/model/members.h"
#include "sdk/catalogue/model/seat_records.h"

namespace vorl::sdk::catalogue {

// ---- members.h -------------------------------------------------------------

constexpr auto OfferCredential::JsonFields() {
  // Each entry pairs a document key with a pointer to the member that holds it. The return type is
  // deduced, so code that calls the function must see this definition first. All three keys here
  // are dropped when empty, so a credential with nothing set encodes as an object without keys.
  return json::Fields(json::Field("own", &OfferCredential::Own, json::OmitEmpty),
                      json::Field("issued-by", &OfferCredential::IssuedBy, json::OmitEmpty),
                      json::Field("tool", &OfferCredential::Tool, json::OmitEmpty));
}

// "in" has no OmitEmpty, so it is written even when empty; IdentityBound below has the same two
// keys but drops both.
constexpr auto OfferIdentity::JsonFields() {
  return json::Fields(json::Field("max", &OfferIdentity::Max, json::OmitEmpty), json::Field("in", &OfferIdentity::In));
}

// Unlike OfferIdentity, an empty "in" leaves no trace in the document, so an empty bound encodes
// without keys.
constexpr auto IdentityBound::JsonFields() {
  return json::Fields(json::Field("max", &IdentityBound::Max, json::OmitEmpty),
                      json::Field("in", &IdentityBound::In, json::OmitEmpty));
}

// Only the name is written unconditionally. The keys with hyphens cannot be C++ names, so each key
// is spelled out here and renaming a member leaves the document unchanged.
constexpr auto Offer::JsonFields() {
  return json::Fields(json::Field("name", &Offer::Name), json::Field("scope", &Offer::Scope, json::OmitEmpty),
                      json::Field("credential", &Offer::Credential, json::OmitEmpty),
                      json::Field("reach", &Offer::Reach, json::OmitEmpty),
                      json::Field("identity", &Offer::Identity, json::OmitEmpty),
                      json::Field("keeps-consumer-data", &Offer::KeepsConsumerData, json::OmitEmpty),
                      json::Field("answered-by", &Offer::AnsweredBy, json::OmitEmpty));
}

// A log with an empty MaxMiB is written with its name alone.
constexpr auto LogDeclaration::JsonFields() {
  return json::Fields(json::Field("name", &LogDeclaration::Name),
                      json::Field("max-mib", &LogDeclaration::MaxMiB, json::OmitEmpty));
}

// The keys stand in alphabetical order, so the path, the one key written even when empty, comes
// third rather than first.
constexpr auto OwnSecret::JsonFields() {
  return json::Fields(json::Field("issued-by", &OwnSecret::IssuedBy, json::OmitEmpty),
                      json::Field("owner", &OwnSecret::Owner, json::OmitEmpty), json::Field("path", &OwnSecret::Path),
                      json::Field("prompt", &OwnSecret::Prompt, json::OmitEmpty),
                      json::Field("taken", &OwnSecret::Taken, json::OmitEmpty));
}

// "ttl-seconds" and "key-ttl" are two separate settings with members of their own; only the first
// carries its unit in the key.
constexpr auto StateDeclaration::JsonFields() {
  return json::Fields(json::Field("name", &StateDeclaration::Name),
                      json::Field("history", &StateDeclaration::History, json::OmitEmpty),
                      json::Field("ttl-seconds", &StateDeclaration::TTLSeconds, json::OmitEmpty),
                      json::Field("per-machine", &StateDeclaration::PerMachine, json::OmitEmpty),
                      json::Field("key-ttl", &StateDeclaration::KeyTTL, json::OmitEmpty));
}

// Neither key is optional on output: a grant that leaves one side empty still shows both.
constexpr auto StreamGrant::JsonFields() {
  return json::Fields(json::Field("config", &StreamGrant::Config), json::Field("events", &StreamGrant::Events));
}

// The name and the events are written even when empty. The six keys after them appear only when
// set, so a document shows which limits and policies a stream states itself.
constexpr auto StreamDeclaration::JsonFields() {
  return json::Fields(json::Field("name", &StreamDeclaration::Name), json::Field("events", &StreamDeclaration::Events),
                      json::Field("max-age-days", &StreamDeclaration::MaxAgeDays, json::OmitEmpty),
                      json::Field("max-mib", &StreamDeclaration::MaxMiB, json::OmitEmpty),
                      json::Field("grant", &StreamDeclaration::Grant, json::OmitEmpty),
                      json::Field("retention", &StreamDeclaration::Retention, json::OmitEmpty),
                      json::Field("max-deliveries", &StreamDeclaration::MaxDeliveries, json::OmitEmpty),
                      json::Field("duplicates", &StreamDeclaration::Duplicates, json::OmitEmpty));
}

// "default" is kept even when empty, because an empty default is still a stated value that
// OmitEmpty would drop from the document. "kind" and "why" are kept as well; the ten keys after
// them appear only when set.
constexpr auto SettingDeclaration::JsonFields() {
  return json::Fields(
      json::Field("kind", &SettingDeclaration::Kind), json::Field("default", &SettingDeclaration::Default),
      json::Field("why", &SettingDeclaration::Why), json::Field("type", &SettingDeclaration::Type, json::OmitEmpty),
      json::Field("description", &SettingDeclaration::Description, json::OmitEmpty),
      json::Field("enum", &SettingDeclaration::Enum, json::OmitEmpty),
      json::Field("minimum", &SettingDeclaration::Minimum, json::OmitEmpty),
      json::Field("maximum", &SettingDeclaration::Maximum, json::OmitEmpty),
      json::Field("pattern", &SettingDeclaration::Pattern, json::OmitEmpty),
      json::Field("trusted", &SettingDeclaration::Trusted, json::OmitEmpty),
      json::Field("predefined", &SettingDeclaration::Predefined, json::OmitEmpty),
      json::Field("required", &SettingDeclaration::Required, json::OmitEmpty),
      json::Field("runtime", &SettingDeclaration::Runtime, json::OmitEmpty));
}

// Both keys are written whatever they hold, so a share with no methods shows that openly.
constexpr auto BucketShare::JsonFields() {
  return json::Fields(json::Field("to", &BucketShare::To), json::Field("methods", &BucketShare::Methods));
}

// Both keys are written even when empty, so a backup entry has the same shape in each document.
constexpr auto DataBackup::JsonFields() {
  return json::Fields(json::Field("dump", &DataBackup::Dump), json::Field("into", &DataBackup::Into));
}

// The id, path and class form the fixed part of an item. The rest, from "backup" to "why", is
// dropped when empty, so a plain item encodes as three keys.
constexpr auto DataItem::JsonFields() {
  return json::Fields(json::Field("id", &DataItem::ID), json::Field("path", &DataItem::Path),
                      json::Field("class", &DataItem::Class), json::Field("backup", &DataItem::Backup, json::OmitEmpty),
                      json::Field("redundancy", &DataItem::Redundancy, json::OmitEmpty),
                      json::Field("within", &DataItem::Within, json::OmitEmpty),
                      json::Field("measure", &DataItem::Measure, json::OmitEmpty),
                      json::Field("active", &DataItem::Active, json::OmitEmpty),
                      json::Field("why", &DataItem::Why, json::OmitEmpty));
}

// The class is written even when empty, while the place and the reason are dropped.
constexpr auto ConsumerData::JsonFields() {
  return json::Fields(json::Field("class", &ConsumerData::Class), json::Field("in", &ConsumerData::In, json::OmitEmpty),
                      json::Field("why", &ConsumerData::Why, json::OmitEmpty));
}

// The same shape as ConsumerData without "in", so that key has no member to go to here.
constexpr auto KeptData::JsonFields() {
  return json::Fields(json::Field("class", &KeptData::Class), json::Field("why", &KeptData::Why, json::OmitEmpty));
}

// All three groups are dropped when empty, so data with nothing declared encodes as an object
// without keys.
constexpr auto Data::JsonFields() {
  return json::Fields(json::Field("own", &Data::Own, json::OmitEmpty),
                      json::Field("consumers", &Data::Consumers, json::OmitEmpty),
                      json::Field("kept-by", &Data::KeptBy, json::OmitEmpty));
}

// The policy is written even when empty and the reason only when given.
constexpr auto UpgradePolicy::JsonFields() {
  return json::Fields(json::Field("policy", &UpgradePolicy::Policy),
                      json::Field("why", &UpgradePolicy::Why, json::OmitEmpty));
}

// Built like UpgradePolicy, but the leading key is "severity"; the two records do not share a key
// for their main value.
constexpr auto UnhealthyPolicy::JsonFields() {
  return json::Fields(json::Field("severity", &UnhealthyPolicy::Severity),
                      json::Field("why", &UnhealthyPolicy::Why, json::OmitEmpty));
}

// Both keys are written even when empty, so a zone without anything to listen on still shows
// "listen".
constexpr auto Zone::JsonFields() {
  return json::Fields(json::Field("name", &Zone::Name), json::Field("listen", &Zone::Listen));
}

// Has the same seven keys, in the same order, as the run from "type" to "trusted" in
// SettingDeclaration. Here "type" and "description" are written even when empty, while there they
// are dropped, so a change to one table does not carry over to the other.
constexpr auto PredefinedKey::JsonFields() {
  return json::Fields(json::Field("type", &PredefinedKey::Type),
                      json::Field("description", &PredefinedKey::Description),
                      json::Field("enum", &PredefinedKey::Enum, json::OmitEmpty),
                      json::Field("minimum", &PredefinedKey::Minimum, json::OmitEmpty),
                      json::Field("maximum", &PredefinedKey::Maximum, json::OmitEmpty),
                      json::Field("pattern", &PredefinedKey::Pattern, json::OmitEmpty),
                      json::Field("trusted", &PredefinedKey::Trusted, json::OmitEmpty));
}

// ---- seat_records.h --------------------------------------------------------

constexpr auto Verb::JsonFields() {
  // Only the name is unconditional; a verb without input or output is written without those keys
  // rather than with empty ones.
  return json::Fields(json::Field("name", &Verb::Name), json::Field("description", &Verb::Description, json::OmitEmpty),
                      json::Field("input", &Verb::Input, json::OmitEmpty),
                      json::Field("output", &Verb::Output, json::OmitEmpty),
                      json::Field("replaces", &Verb::Replaces, json::OmitEmpty));
}

// A seat that says nothing more than its name encodes as that one key. The eleven others are
// dropped when empty, so the document does not separate an empty list from one that was left out.
constexpr auto SeatDeclaration::JsonFields() {
  return json::Fields(json::Field("name", &SeatDeclaration::Name),
                      json::Field("scope", &SeatDeclaration::Scope, json::OmitEmpty),
                      json::Field("accepts", &SeatDeclaration::Accepts, json::OmitEmpty),
                      json::Field("emits", &SeatDeclaration::Emits, json::OmitEmpty),
                      json::Field("serves", &SeatDeclaration::Serves, json::OmitEmpty),
                      json::Field("retain-seconds", &SeatDeclaration::RetainSeconds, json::OmitEmpty),
                      json::Field("kinded", &SeatDeclaration::Kinded, json::OmitEmpty),
                      json::Field("by-caller", &SeatDeclaration::ByCaller, json::OmitEmpty),
                      json::Field("proofs", &SeatDeclaration::Proofs, json::OmitEmpty),
                      json::Field("records", &SeatDeclaration::Records, json::OmitEmpty),
                      json::Field("paths", &SeatDeclaration::Paths, json::OmitEmpty),
                      json::Field("needs", &SeatDeclaration::Needs, json::OmitEmpty));
}

// The seat and the kind are written even when empty. "content" and "data" are independent entries:
// the table would write both if both were set, so it does not enforce a choice between them.
constexpr auto SeatContribution::JsonFields() {
  return json::Fields(json::Field("seat", &SeatContribution::Seat), json::Field("kind", &SeatContribution::Kind),
                      json::Field("content", &SeatContribution::Content, json::OmitEmpty),
                      json::Field("data", &SeatContribution::Data, json::OmitEmpty),
                      json::Field("if-capability", &SeatContribution::IfCapability, json::OmitEmpty));
}

// The path is written even when empty; "steps-back-for" appears only when it holds something.
constexpr auto SeatPath::JsonFields() {
  return json::Fields(json::Field("path", &SeatPath::Path),
                      json::Field("steps-back-for", &SeatPath::StepsBackFor, json::OmitEmpty));
}

// ---- manifest.h ------------------------------------------------------------

constexpr auto Claim::JsonFields() {
  // Dropping an empty "serves" keeps its meaning: Claim::ServesFor reads an empty Serves as all of
  // the claimant's tools, and a claim read back without the key falls back in the same way.
  return json::Fields(json::Field("name", &Claim::Name), json::Field("scope", &Claim::Scope, json::OmitEmpty),
                      json::Field("serves", &Claim::Serves, json::OmitEmpty),
                      json::Field("renders", &Claim::Renders, json::OmitEmpty),
                      json::Field("kind", &Claim::Kind, json::OmitEmpty),
                      json::Field("capabilities", &Claim::Capabilities, json::OmitEmpty));
}

// No key is unconditional, so an access given by id carries no empty path, and one given by path
// no empty id.
constexpr auto Access::JsonFields() {
  return json::Fields(json::Field("id", &Access::ID, json::OmitEmpty),
                      json::Field("path", &Access::Path, json::OmitEmpty),
                      json::Field("mode", &Access::Mode, json::OmitEmpty));
}

// "port" and "from" have no OmitEmpty, so even a port of 0 is written out. The name comes first in
// the order but is dropped when empty, and then the port leads.
constexpr auto Listening::JsonFields() {
  return json::Fields(json::Field("name", &Listening::Name, json::OmitEmpty), json::Field("port", &Listening::Port),
                      json::Field("protocol", &Listening::Protocol, json::OmitEmpty),
                      json::Field("from", &Listening::From), json::Field("fixed", &Listening::Fixed, json::OmitEmpty),
                      json::Field("why", &Listening::Why, json::OmitEmpty));
}

// The single key is written even when empty, so the object is never without keys.
constexpr auto Filtering::JsonFields() { return json::Fields(json::Field("into", &Filtering::Into)); }

// The "jail" key fills the member named Section, so look for that name when following the value
// through the code. All three keys are written even when empty.
constexpr auto Jail::JsonFields() {
  return json::Fields(json::Field("name", &Jail::Name), json::Field("failregex", &Jail::Failregex),
                      json::Field("jail", &Jail::Section));
}

// The two targets have separate keys, and both are written even when empty.
constexpr auto Jailing::JsonFields() {
  return json::Fields(json::Field("into", &Jailing::Into), json::Field("filter-into", &Jailing::FilterInto));
}

// Both halves of an entry are written even when empty, so neither can silently go missing from the
// document.
constexpr auto PathEntry::JsonFields() {
  return json::Fields(json::Field("entry", &PathEntry::Entry), json::Field("at", &PathEntry::At));
}

// Variables and path entries are dropped independently, so an environment that sets only one of
// them shows only that one.
constexpr auto Environment::JsonFields() {
  return json::Fields(json::Field("variables", &Environment::Variables, json::OmitEmpty),
                      json::Field("path", &Environment::Path, json::OmitEmpty));
}

// None of the three is dropped when empty; a piece of shell code with an empty body still keeps
// its slot in the document.
constexpr auto ShellCode::JsonFields() {
  return json::Fields(json::Field("for", &ShellCode::For), json::Field("slot", &ShellCode::Slot),
                      json::Field("code", &ShellCode::Code));
}

// The comment is dropped when empty, which leaves the name alone.
constexpr auto Collection::JsonFields() {
  return json::Fields(json::Field("name", &Collection::Name),
                      json::Field("comment", &Collection::Comment, json::OmitEmpty));
}

// Only the collection is unconditional; even the name is dropped when empty. An empty template is
// dropped too, which agrees with Templated, where an item with an empty Template counts as having
// none.
constexpr auto Item::JsonFields() {
  return json::Fields(json::Field("collection", &Item::Collection), json::Field("name", &Item::Name, json::OmitEmpty),
                      json::Field("template", &Item::Template, json::OmitEmpty),
                      json::Field("content", &Item::Content, json::OmitEmpty),
                      json::Field("attributes", &Item::Attributes, json::OmitEmpty),
                      json::Field("if-capability", &Item::IfCapability, json::OmitEmpty));
}

// Unlike in Item, the template is written here even when empty, along with the path; only "shared"
// and "home" depend on having a value.
constexpr auto RosterFile::JsonFields() {
  return json::Fields(json::Field("path", &RosterFile::Path), json::Field("template", &RosterFile::Template),
                      json::Field("shared", &RosterFile::Shared, json::OmitEmpty),
                      json::Field("home", &RosterFile::Home, json::OmitEmpty));
}

// An empty authority is left out instead of being written as an empty value.
constexpr auto Certificate::JsonFields() {
  return json::Fields(json::Field("into", &Certificate::Into),
                      json::Field("authority", &Certificate::Authority, json::OmitEmpty));
}

// The name, source and digest are written even when empty, so a missing digest stays visible as an
// empty one. What concerns running the bundle, from the language to the binary, appears only when
// set.
constexpr auto Bundle::JsonFields() {
  return json::Fields(
      json::Field("name", &Bundle::Name), json::Field("source", &Bundle::Source),
      json::Field("digest", &Bundle::Digest), json::Field("language", &Bundle::Language, json::OmitEmpty),
      json::Field("entrypoints", &Bundle::Entrypoints, json::OmitEmpty),
      json::Field("loads", &Bundle::Loads, json::OmitEmpty), json::Field("env", &Bundle::Env, json::OmitEmpty),
      json::Field("launchers", &Bundle::Launchers, json::OmitEmpty),
      json::Field("binary", &Bundle::Binary, json::OmitEmpty));
}

// The repository is written even when empty; the seat and the ref narrow it only when they are
// given.
constexpr auto ArtifactContext::JsonFields() {
  return json::Fields(json::Field("repository", &ArtifactContext::Repository),
                      json::Field("seat", &ArtifactContext::Seat, json::OmitEmpty),
                      json::Field("ref", &ArtifactContext::Ref, json::OmitEmpty));
}

// The name, kind and from are written even when empty. "url" is dropped when empty, and
// templatesArtifacts relies on that emptiness: an archive counts as packing the templates only
// when it has no url and its from is the templates directory.
constexpr auto Artifact::JsonFields() {
  return json::Fields(
      json::Field("name", &Artifact::Name), json::Field("kind", &Artifact::Kind), json::Field("from", &Artifact::From),
      json::Field("target", &Artifact::Target, json::OmitEmpty),
      json::Field("context", &Artifact::Context, json::OmitEmpty),
      json::Field("compiles", &Artifact::Compiles, json::OmitEmpty),
      json::Field("system", &Artifact::System, json::OmitEmpty),
      json::Field("language", &Artifact::Language, json::OmitEmpty),
      json::Field("binary", &Artifact::Binary, json::OmitEmpty), json::Field("url", &Artifact::URL, json::OmitEmpty),
      json::Field("sha256", &Artifact::SHA256, json::OmitEmpty),
      json::Field("version", &Artifact::Version, json::OmitEmpty),
      json::Field("file", &Artifact::File, json::OmitEmpty), json::Field("within", &Artifact::Within, json::OmitEmpty),
      json::Field("names-on-purpose", &Artifact::NamesOnPurpose, json::OmitEmpty),
      json::Field("entrypoints", &Artifact::Entrypoints, json::OmitEmpty),
      json::Field("loads", &Artifact::Loads, json::OmitEmpty),
      json::Field("external", &Artifact::External, json::OmitEmpty),
      json::Field("paths", &Artifact::Paths, json::OmitEmpty), json::Field("env", &Artifact::Env, json::OmitEmpty));
}

// The build argument is unconditional. A module with its artifact and an image are separate
// optional entries, and this table does not check that just one source is given.
constexpr auto BuildsOn::JsonFields() {
  return json::Fields(json::Field("arg", &BuildsOn::Arg), json::Field("module", &BuildsOn::Module, json::OmitEmpty),
                      json::Field("artifact", &BuildsOn::Artifact, json::OmitEmpty),
                      json::Field("image", &BuildsOn::Image, json::OmitEmpty));
}

// A build with neither artifacts nor bases encodes as an object without keys.
constexpr auto Build::JsonFields() {
  return json::Fields(json::Field("artifacts", &Build::Artifacts, json::OmitEmpty),
                      json::Field("on", &Build::On, json::OmitEmpty));
}

// "templates" is written here even when empty, whereas the manifest's own "templates" key is
// dropped. Only the items depend on having a value.
constexpr auto Handed::JsonFields() {
  return json::Fields(json::Field("source", &Handed::Source), json::Field("digest", &Handed::Digest),
                      json::Field("templates", &Handed::Templates),
                      json::Field("items", &Handed::Items, json::OmitEmpty));
}

// Only "module" is written unconditionally; the other keys carry the flag o. The "seats" key fills
// DefinesSeats, the one member here whose name does not follow its key. An empty "templates" is
// dropped, so the "files" that TemplatesDir falls back to does not enter the document.
// "contributes" and "contributions" are different keys with different members, and so are
// "secrets" and "own-secrets".
constexpr auto Manifest::JsonFields() {
  using M = Manifest;
  // A short local name for the flag, which keeps an exception easy to spot: an entry without o is
  // written even when empty.
  constexpr unsigned o = json::OmitEmpty;
  return json::Fields(
      json::Field("module", &M::Module), json::Field("version", &M::Version, o), json::Field("slug", &M::Slug, o),
      json::Field("provides", &M::Provides, o), json::Field("requires", &M::Requires, o),
      json::Field("emits", &M::Emits, o), json::Field("consumes", &M::Consumes, o),
      json::Field("claims", &M::Claims, o), json::Field("seats", &M::DefinesSeats, o), json::Field("uses", &M::Uses, o),
      json::Field("prepares", &M::Prepares, o), json::Field("tools", &M::Tools, o),
      json::Field("replaces", &M::Replaces, o), json::Field("instances", &M::Instances, o),
      json::Field("invokes", &M::Invokes, o), json::Field("waits", &M::Waits, o), json::Field("state", &M::State, o),
      json::Field("logs", &M::Logs, o), json::Field("streams", &M::Streams, o),
      json::Field("settings", &M::Settings, o), json::Field("data", &M::Data, o),
      json::Field("upgrade", &M::Upgrade, o), json::Field("unhealthy", &M::Unhealthy, o),
      json::Field("reads", &M::Reads, o), json::Field("capabilities", &M::Capabilities, o),
      json::Field("resources", &M::Resources, o), json::Field("accesses", &M::Accesses, o),
      json::Field("computed", &M::Computed, o), json::Field("contributes", &M::Contributes, o),
      json::Field("receives", &M::Receives, o), json::Field("serves", &M::Serves, o),
      json::Field("build", &M::Build, o), json::Field("templates", &M::Templates, o),
      json::Field("moved", &M::Moved, o), json::Field("handed", &M::Handed, o), json::Field("binds", &M::Binds, o),
      json::Field("secrets", &M::Secrets, o), json::Field("own-secrets", &M::OwnSecrets, o),
      json::Field("secrets-owner", &M::SecretsOwner, o), json::Field("runs-as", &M::RunsAs, o),
      json::Field("runtime-health", &M::RuntimeHealth, o), json::Field("keeps", &M::Keeps, o),
      json::Field("listens", &M::Listens, o), json::Field("filtering", &M::Filtering, o),
      json::Field("jails", &M::Jails, o), json::Field("jailing", &M::Jailing, o),
      json::Field("environment", &M::Environment, o), json::Field("shell", &M::Shell, o),
      json::Field("contributions", &M::Contributions, o), json::Field("collections", &M::Collections, o),
      json::Field("items", &M::Items, o), json::Field("guards", &M::Guards, o), json::Field("facts", &M::Facts, o),
      json::Field("zone", &M::Zone, o), json::Field("certificate", &M::Certificate, o),
      json::Field("grants", &M::Grants, o), json::Field("bus-users", &M::BusUsers, o),
      json::Field("bundles", &M::Bundles, o));
}

}  // namespace vorl::sdk::catalogue

// The codec of a whole manifest is made once, beside its reader
// (document.cc), and not again in every file that reads or writes one.
namespace vorl::platform::json {
// Stops this header's users from instantiating the decoder implicitly, so the program links only
// if one source file holds the matching explicit instantiation. The signature must stay that of
// the template itself.
extern template Status DecodeFields(const Value&, sdk::catalogue::Manifest&, DecodeCtx&);
// The encoder's counterpart, used by marshalFields. A new key in the manifest's table reaches the
// encoded text once the file holding the instantiation is rebuilt.
extern template void EncodeFields(Writer&, const sdk::catalogue::Manifest&);
}  // namespace vorl::platform::json
