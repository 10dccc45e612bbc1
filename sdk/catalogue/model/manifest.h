// The module manifest: one module's declaration of what it provides and
// requires, the seats it claims, what it emits and consumes, the state, logs
// and streams it keeps, its settings, its resources on a machine, its
// secrets and its build. Once read it is never changed; every operation
// takes it read-only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "sdk/catalogue/model/members.h"
#include "sdk/catalogue/model/seat_records.h"

namespace vorl::sdk::catalogue {

// ---- value types written as plain records -------------------------------------

struct Manifest;

// A seat the module claims.
struct Claim {
  // The seat.
  std::string Name;
  // "node" (the default when empty), "site" or "vorl".
  std::string Scope;
  // The seat's verbs the module serves; its own tools when empty.
  Texts Serves;
  // The templates by which the holder writes what it places for the seat.
  std::map<std::string, std::string> Renders;
  std::string Kind;
  Texts Capabilities;

  std::string_view At() const { return Scope.empty() ? std::string_view("node") : std::string_view(Scope); }
  // The claim's own serves list when it is not empty, otherwise the
  // claiming module's tools.
  const Texts& ServesFor(const Manifest& claimant) const;

  static constexpr auto JsonFields();
  bool operator==(const Claim&) const = default;
};

// A path of the machine the module accesses.
struct Access {
  // Names the access for references to it.
  std::string ID;
  // The absolute path accessed.
  std::string Path;
  // "read" (the default when empty) or "read-write".
  std::string Mode;

  std::string_view At() const { return Mode.empty() ? std::string_view("read") : std::string_view(Mode); }

  static constexpr auto JsonFields();
  bool operator==(const Access&) const = default;
};

// A port the module listens on.
struct Listening {
  // The endpoint name that health checks refer to.
  std::string Name;
  int64_t Port = 0;
  // "tcp" (the default when empty) or "udp".
  std::string Protocol;
  // Where it is reached from: "vorl", "anywhere", "machine" or
  // "local-network".
  std::string From;
  bool Fixed = false;
  std::string Why;

  std::string_view At() const { return Protocol.empty() ? std::string_view("tcp") : std::string_view(Protocol); }

  static constexpr auto JsonFields();
  bool operator==(const Listening&) const = default;
};

// Asks for the computed rule set and says where to put it.
struct Filtering {
  std::string Into;

  static constexpr auto JsonFields();
  bool operator==(const Filtering&) const = default;
};

// A fail2ban jail the module declares.
struct Jail {
  std::string Name;
  std::string Failregex;
  // The "jail" member: the jail's own section.
  std::string Section;

  static constexpr auto JsonFields();
  bool operator==(const Jail&) const = default;
};

// Where the module's jails and their filters go.
struct Jailing {
  std::string Into;
  std::string FilterInto;

  static constexpr auto JsonFields();
  bool operator==(const Jailing&) const = default;
};

// An entry the module adds to PATH.
struct PathEntry {
  std::string Entry;
  // "start" or "end".
  std::string At;

  static constexpr auto JsonFields();
  bool operator==(const PathEntry&) const = default;
};

// Variables the module sets and entries it adds to PATH.
struct Environment {
  std::map<std::string, std::string> Variables;
  std::vector<PathEntry> Path;

  static constexpr auto JsonFields();
  bool operator==(const Environment&) const = default;
};

// Shell code for a shell, a session's file or a power moment, in a slot.
struct ShellCode {
  std::string For;
  std::string Slot;
  std::string Code;

  static constexpr auto JsonFields();
  bool operator==(const ShellCode&) const = default;
};

// A collection the module collects.
struct Collection {
  std::string Name;
  std::string Comment;

  static constexpr auto JsonFields();
  bool operator==(const Collection&) const = default;
};

// An item the module contributes to a collection.
struct Item {
  std::string Collection;
  std::string Name;
  std::string Template;
  std::string Content;
  std::map<std::string, std::string> Attributes;
  std::string IfCapability;

  static constexpr auto JsonFields();
  bool operator==(const Item&) const = default;
};

// A named file with a path and a template.
struct RosterFile {
  std::string Path;
  std::string Template;
  bool Shared = false;
  bool Home = false;

  static constexpr auto JsonFields();
  bool operator==(const RosterFile&) const = default;
};

// Where the module wants its certificate and from which authority.
struct Certificate {
  std::string Into;
  std::string Authority;

  static constexpr auto JsonFields();
  bool operator==(const Certificate&) const = default;
};

// A bundle derived from what the build produced.
struct Bundle {
  std::string Name;
  std::string Source;
  std::string Digest;
  std::string Language;
  Texts Entrypoints;
  Texts Loads;
  std::map<std::string, std::string> Env;
  std::map<std::string, std::string> Launchers;
  std::string Binary;

  static constexpr auto JsonFields();
  bool operator==(const Bundle&) const = default;
};

// Where an artifact's sources come from.
struct ArtifactContext {
  std::string Repository;
  std::string Seat;
  std::string Ref;

  static constexpr auto JsonFields();
  bool operator==(const ArtifactContext&) const = default;
};

// One thing the module's build makes.
struct Artifact {
  std::string Name;
  std::string Kind;
  std::string From;
  std::string Target;
  std::optional<ArtifactContext> Context;
  std::string Compiles;
  std::string System;
  std::string Language;
  std::string Binary;
  std::string URL;
  std::string SHA256;
  std::string Version;
  std::string File;
  std::string Within;
  std::map<std::string, std::string> NamesOnPurpose;
  Texts Entrypoints;
  // Absent (or null) is told apart from an empty list, which is written [].
  std::optional<Texts> Loads;
  Texts External;
  // Absent (or null) is told apart from an empty list, which is written [].
  std::optional<Texts> Paths;
  std::map<std::string, std::string> Env;

  static constexpr auto JsonFields();
  bool operator==(const Artifact&) const = default;
};

// A build argument taken from another module's artifact or an image.
struct BuildsOn {
  std::string Arg;
  std::string Module;
  std::string Artifact;
  std::string Image;

  static constexpr auto JsonFields();
  bool operator==(const BuildsOn&) const = default;
};

// What the module's build makes and from what.
struct Build {
  std::vector<Artifact> Artifacts;
  std::vector<BuildsOn> On;

  static constexpr auto JsonFields();
  bool operator==(const Build&) const = default;
};

// What a moved module's build keeps; written by the build, never by hand.
struct Handed {
  std::string Source;
  std::string Digest;
  // Always written, so a map never given stays apart from an empty one.
  std::optional<std::map<std::string, std::string>> Templates;
  std::map<std::string, std::string> Items;

  static constexpr auto JsonFields();
  bool operator==(const Handed&) const = default;
};

// ---- the manifest ------------------------------------------------------------------

struct Manifest {
  // Identity.
  std::string Module;
  // Kept even when reading stops early.
  std::string Version;
  // A short name: lower-case letters, digits, dashes and dots.
  std::string Slug;

  // Provisions and requirements.
  std::vector<Offer> Provides;
  Texts Requires;
  // The requirements that are optional (true marks one). No document key:
  // the reader fills it from "optional-requires" and the object entries of
  // "requires".
  std::map<std::string, bool> OptionalRequires;
  // Who else may use a requirement, and with which methods. No document key.
  std::map<std::string, std::vector<BucketShare>> RequireShares;

  // Events, tools and seats.
  Texts Emits;
  // Event patterns, each "<emitter>.<event>" with "*" and a final "**".
  Texts Consumes;
  std::vector<Claim> Claims;
  // The "seats" the module declares itself.
  std::vector<SeatDeclaration> DefinesSeats;
  Texts Uses;
  // The module prepares its state with a program of its own.
  bool Prepares = false;
  Texts Tools;
  // For a tool in Tools, the commands it replaces.
  std::map<std::string, Texts> Replaces;
  // Empty, or "interchangeable".
  std::string Instances;
  // Tools it calls: "<module>.<tool>", or "*".
  Texts Invokes;
  // Event families a session waits on.
  Texts Waits;

  // State and bus.
  std::vector<StateDeclaration> State;
  std::vector<LogDeclaration> Logs;
  std::vector<StreamDeclaration> Streams;

  // Settings, always in the settings form.
  std::map<std::string, SettingDeclaration> Settings;

  // Hidden members, never read from or written to the document under their
  // own names.
  // The marks of the two settings forms the document used.
  ConfigForms forms;
  // The reader's note on unknown keys; empty when there were none.
  std::string unknown;
  // The predefined keys a value may fall back to, set by the strict reader
  // from its caller; null when no list is known.
  std::shared_ptr<const PredefinedList> predefined;
  // Carried only.
  bool bestEffort = false;

  // Data and policies.
  std::optional<catalogue::Data> Data;
  std::optional<UpgradePolicy> Upgrade;
  std::optional<UnhealthyPolicy> Unhealthy;

  // Other modules' states it reads, each "<module>.<name>".
  Texts Reads;

  // The machine.
  Texts Capabilities;
  // Resource objects, each with at least "id" and "type".
  std::vector<Values> Resources;
  std::vector<Access> Accesses;
  // Names what computes the module's resources.
  std::string Computed;

  // What the module contributes to a provision it requires.
  std::map<std::string, Values> Contributes;
  // Contributions made several times to one requirement, each under a
  // local name. No document key.
  std::map<std::string, std::map<std::string, Values>> ContributesMany;
  // Where it receives the contributions to a provision it provides.
  std::map<std::string, std::string> Receives;
  // The values served to whoever requires a provision it provides.
  std::map<std::string, Values> Serves;

  // Build.
  std::optional<catalogue::Build> Build;
  // A plain relative path inside the module's directory.
  std::string Templates;
  // Its files are filled from template files of its own.
  bool Moved = false;
  std::optional<catalogue::Handed> Handed;

  // Where the binding of a required provision is placed.
  std::map<std::string, std::string> Binds;
  // Where it keeps a required provision's credential as one file.
  std::map<std::string, std::string> Secrets;
  // The same credential kept as several files, by local name. No document
  // key.
  std::map<std::string, std::map<std::string, std::string>> SecretsMany;
  catalogue::OwnSecrets OwnSecrets;
  // The account its secrets belong to.
  std::string SecretsOwner;
  // The account of its own that the module runs as.
  std::string RunsAs;
  // The health of a runtime of the module's own.
  json::Any RuntimeHealth;
  // The absolute path where it keeps the operator-sealed secrets.
  std::string Keeps;

  std::vector<Listening> Listens;
  std::optional<catalogue::Filtering> Filtering;
  std::vector<Jail> Jails;
  std::optional<catalogue::Jailing> Jailing;
  std::optional<catalogue::Environment> Environment;
  std::vector<ShellCode> Shell;
  std::vector<SeatContribution> Contributions;
  std::vector<Collection> Collections;
  std::vector<Item> Items;
  // Ports it guards, each 1 to 65535.
  std::vector<int64_t> Guards;
  std::map<std::string, RosterFile> Facts;
  std::optional<catalogue::Zone> Zone;
  std::optional<catalogue::Certificate> Certificate;
  // A provision whose grant it gives its consumers, and the path granted
  // into.
  std::map<std::string, std::string> Grants;
  // Carried and written back unchanged.
  std::string BusUsers;
  std::vector<Bundle> Bundles;

  // Whether some claim names exactly that seat.
  bool ClaimsSeat(std::string_view seat) const;
  // The reader's note on unknown keys; empty when the document had none.
  const std::string& UnknownField() const { return unknown; }

  // The document reader and writer (document.cc), through which every
  // decode and encode of a manifest goes.
  Status UnmarshalJSON(std::string_view doc);
  Result<std::string> MarshalJSON() const;
  static Status ReadJson(const json::Value& v, Manifest& out, json::DecodeCtx& ctx);
  static void WriteJson(json::Writer& w, const Manifest& m);

  // The keyed members in declared order; decoding through this table alone
  // (without the manifest's own reader) reads the keyed members directly.
  static constexpr auto JsonFields();

  bool operator==(const Manifest&) const = default;
};

// Module name to manifest, for the queries that look across modules.
using Shelf = std::map<std::string, std::shared_ptr<const Manifest>>;

}  // namespace vorl::sdk::catalogue
