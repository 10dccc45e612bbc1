// Seats: the roles in the vorl that one module holds per node or per vorl.
// The vorl's own seats form one table built at start (vocabulary.h) and
// looked up here; a manifest declares seats of its own and contributes to
// seats with the records below, which its decode reads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "sdk/catalogue/members.h"

namespace vorl::sdk::catalogue {

// A verb a seat serves. Read from a bare name (a verb with only a name) or
// strictly from an object; always written as an object.
struct Verb {
  std::string Name;
  std::string Description;
  // The JSON schema of the verb's arguments.
  Values Input;
  // The JSON schema of its answer.
  Values Output;
  // A holder need not serve this verb. It has no document key, so a verb a
  // manifest declares is never optional.
  bool Optional = false;
  // The shell commands the verb stands in for, as "psql -l".
  Texts Replaces;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &Verb::Name), json::Field("description", &Verb::Description, json::OmitEmpty),
                        json::Field("input", &Verb::Input, json::OmitEmpty),
                        json::Field("output", &Verb::Output, json::OmitEmpty),
                        json::Field("replaces", &Verb::Replaces, json::OmitEmpty));
  }
  static Status ReadJson(const json::Value& v, Verb& out, json::DecodeCtx& ctx);
  bool operator==(const Verb&) const = default;
};

// A seat a manifest declares itself (an entry of "seats").
struct SeatDeclaration {
  std::string Name;
  // "vorl" when empty, "node" or "site".
  std::string Scope;
  Texts Accepts;
  Texts Emits;
  std::vector<Verb> Serves;
  int64_t RetainSeconds = 0;
  bool Kinded = false;
  Texts ByCaller;
  Texts Proofs;
  Texts Records;
  Texts Paths;
  Texts Needs;

  std::string_view At() const { return Scope.empty() ? std::string_view("vorl") : std::string_view(Scope); }
  // Whether the seat names that verb by its caller (exact match).
  bool NamedByCaller(std::string_view verb) const;
  // Accepts, then Emits, then the names of Serves, duplicates kept.
  Texts verbs() const;

  static constexpr auto JsonFields() {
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
  bool operator==(const SeatDeclaration&) const = default;
};

// A manifest's contribution to a seat (an entry of "contributions").
struct SeatContribution {
  // The seat whose holder receives it: a seat's name or an alias of one.
  std::string Seat;
  std::string Kind;
  std::string Content;
  Values Data;
  std::string IfCapability;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("seat", &SeatContribution::Seat), json::Field("kind", &SeatContribution::Kind),
                        json::Field("content", &SeatContribution::Content, json::OmitEmpty),
                        json::Field("data", &SeatContribution::Data, json::OmitEmpty),
                        json::Field("if-capability", &SeatContribution::IfCapability, json::OmitEmpty));
  }
  bool operator==(const SeatContribution&) const = default;
};

// One field of a shaped kind whose values place a contribution.
struct PlaceField {
  std::string Field;
  Texts Values;
};

// A state that a contribution's data shows it reads: a module's name, a dot
// and one of its states, and the key.
struct StateRead {
  std::string Read;
  std::string Key;
};

// The shape of a contribution kind received as data.
struct Shape {
  std::vector<PlaceField> Places;
  // The name of the order field.
  std::string Order;
  // The problems of one data object.
  std::function<Texts(const Values&)> Check;
  std::vector<Values> Examples;
  // The states one data object shows it reads.
  std::function<std::vector<StateRead>(const Values&)> Reads;
  // Also collectable as text.
  bool Text = false;
};

// A contribution kind a seat receives.
struct Receivable {
  // The kind's name, as in "${contribution:" seat ":" kind "}".
  std::string Kind;
  // The comment leader of the kind's text.
  std::string Comment;
  // A contribution of this kind names its contributor's directories.
  bool Dirs = false;
  // Absent for a kind received as text.
  std::shared_ptr<const catalogue::Shape> Shape;
  // A kind the seat offers, which may be left out on a machine that lacks
  // a capability.
  bool Offered = false;
};

// A machine path a seat's holder owns.
struct SeatPath {
  std::string Path;
  // Another seat whose holder takes the path when both are held on one
  // machine.
  std::string StepsBackFor;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("path", &SeatPath::Path),
                        json::Field("steps-back-for", &SeatPath::StepsBackFor, json::OmitEmpty));
  }
  bool operator==(const SeatPath&) const = default;
};

// One of the vorl's own seats.
struct Seat {
  std::string Name;
  // "vorl" or "node".
  std::string Scope;
  // It may be on record as held by more than one assignment in its scope.
  bool Replicated = false;
  // The provision whose requirement the seat's holder answers.
  std::string Delivers;
  // The kinds of ask it accepts on "vorl.seat." name ".accept." kind.
  Texts Accepts;
  // The event types its holder publishes.
  Texts Emits;
  // Its holders pull the asks they accept kind by kind.
  bool PulledByKind = false;
  std::vector<Verb> Serves;
  std::vector<Receivable> Receives;
  std::vector<SeatPath> Paths;
  // The decision record that defines the seat.
  std::string Decision;
};

// The built-in seat of that name, or of the name an alias gives for it;
// null when there is none. Names match byte for byte.
const Seat* SeatNamed(std::string_view name);
// The first built-in seat, in table order, that delivers the provision;
// null for none and for the empty provision.
const Seat* SeatDelivering(std::string_view provision);
// A copy of every built-in seat in table order.
std::vector<Seat> Seats();
// The name of the built-in seat a name stands for, or the name itself
// when it stands for none. The view lives as long as the table or the
// argument.
std::string_view canonicalSeat(std::string_view name);

}  // namespace vorl::sdk::catalogue
