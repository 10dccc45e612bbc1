// Seats: the roles in the vorl that one module holds per node or per vorl.
// The vorl's own seats form one table, built on its first use from the
// tables of vocabulary() and looked up here; the records by which a manifest
// declares seats of its own and contributes to seats are in seat_records.h.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/catalogue/model/members.h"
#include "sdk/catalogue/model/seat_records.h"

namespace vorl::sdk::catalogue {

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

struct Vocabulary;

// The vorl's own seats in table order, and old seat names to current ones.
struct SeatTable {
  std::vector<Seat> seats;
  std::map<std::string, std::string, std::less<>> aliases;
};

// The table, built on the first call from the tables of vocabulary(), which
// its verbs quote; only read afterwards.
const SeatTable& seatTable();

// The rows of the built-in seats table (seats_table.cc), made from the other
// tables once they stand.
std::vector<Seat> builtinSeats(const Vocabulary& tables);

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
