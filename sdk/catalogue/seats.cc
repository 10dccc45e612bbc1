/*
 * Answers lookups of built-in seats from the table vocabulary() returns, giving out pointers and
 * views into it, except for Seats, which copies.
 */
#include "sdk/catalogue/seats.h"

#include "sdk/catalogue/vocabulary.h"

namespace vorl::sdk::catalogue {

namespace {

const Seat* seatOfName(const std::vector<Seat>& seats, std::string_view name) {
  for (const Seat& s : seats) {
    if (s.Name == name) return &s;
  }
  return nullptr;
}

}  // namespace

const Seat* SeatNamed(std::string_view name) {
  const Vocabulary& tables = vocabulary();
  if (const Seat* s = seatOfName(tables.seats, name)) return s;
  // Seat names win over aliases, and an alias must lead straight to a seat's name: aliases do not
  // chain.
  if (auto alias = tables.aliases.find(name); alias != tables.aliases.end()) {
    return seatOfName(tables.seats, alias->second);
  }
  return nullptr;
}

const Seat* SeatDelivering(std::string_view provision) {
  // Otherwise an empty provision would match the first seat that delivers nothing.
  if (provision.empty()) return nullptr;
  for (const Seat& s : vocabulary().seats) {
    if (s.Delivers == provision) return &s;
  }
  return nullptr;
}

std::vector<Seat> Seats() { return vocabulary().seats; }

std::string_view canonicalSeat(std::string_view name) {
  const Seat* s = SeatNamed(name);
  return s != nullptr ? std::string_view(s->Name) : name;
}

}  // namespace vorl::sdk::catalogue
