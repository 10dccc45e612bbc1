#include "sdk/catalogue/seat_verbs.h"

#include "sdk/catalogue/vocabulary.h"

namespace vorl::sdk::catalogue {

// The one place where the seats' verb lists are made. Until the verb tables
// are written it leaves every list empty, rather than hold names a holder
// would be judged by.
void fillSeatVerbs(std::vector<Seat>&, const Vocabulary&) {}

}  // namespace vorl::sdk::catalogue
