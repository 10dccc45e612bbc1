// The seat records a manifest holds: the seats it declares itself, the
// verbs they serve, its contributions to seats, and the machine paths a
// seat's holder owns (which the built-in seats hold too). Plain values, read
// and written with the manifest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "sdk/catalogue/model/members.h"

namespace vorl::sdk::catalogue {

// A verb a seat serves. Read from a bare name (a verb with only a name) or
// strictly from an object (verb_form.cc); always written as an object.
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

  static constexpr auto JsonFields();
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

  static constexpr auto JsonFields();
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

  static constexpr auto JsonFields();
  bool operator==(const SeatContribution&) const = default;
};

// A machine path a seat's holder owns.
struct SeatPath {
  std::string Path;
  // Another seat whose holder takes the path when both are held on one
  // machine.
  std::string StepsBackFor;

  static constexpr auto JsonFields();
  bool operator==(const SeatPath&) const = default;
};

}  // namespace vorl::sdk::catalogue
