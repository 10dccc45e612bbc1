/*
 * Lookups over one function-local static table. The finders scan its vector from the front and
 * return pointers into it, which stay good while the program runs because the table is const and
 * built once.
 */
#include "sdk/catalogue/seats/seats.h"

#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

namespace {

const Seat* seatOfName(const std::vector<Seat>& seats, std::string_view name) {
  for (const Seat& s : seats) {
    if (s.Name == name) return &s;
  }
  return nullptr;
}

}  // namespace

const SeatTable& seatTable() {
  static const SeatTable table{builtinSeats(vocabulary()), {}};
  return table;
}

const Seat* SeatNamed(std::string_view name) {
  const SeatTable& tables = seatTable();
  if (const Seat* s = seatOfName(tables.seats, name)) return s;
  if (auto alias = tables.aliases.find(name); alias != tables.aliases.end()) {
    // An alias is followed one step only: its target is searched among seat names, so an alias of
    // an alias gives null.
    return seatOfName(tables.seats, alias->second);
  }
  return nullptr;
}

const Seat* SeatDelivering(std::string_view provision) {
  if (provision.empty()) return nullptr;
  for (const Seat& s : seatTable().seats) {
    if (s.Delivers == provision) return &s;
  }
  return nullptr;
}

std::vector<Seat> Seats() { return seatTable().seats; }

std::string_view canonicalSeat(std::string_view name) {
  const Seat* s = SeatNamed(name);
  return s != nullptr ? std::string_view(s->Name) : name;
}

}  // namespace vorl::sdk::catalogue
