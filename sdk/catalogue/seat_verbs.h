// The verbs the built-in seats serve.
#pragma once

#include <vector>

#include "sdk/catalogue/seats.h"

namespace vorl::sdk::catalogue {

struct Vocabulary;

// Sets the Serves of every built-in seat, by name, once, while the seats
// table is built; the tables it quotes (the removed verbs' texts) are made
// already. The verb tables are not written yet, so every seat serves nothing
// for now.
void fillSeatVerbs(std::vector<Seat>& seats, const Vocabulary& tables);

}  // namespace vorl::sdk::catalogue
