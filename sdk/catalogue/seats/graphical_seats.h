// The seats of a machine's graphical session, and the blocks modules put on
// the operator's bar.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "sdk/catalogue/seats/seats.h"

namespace vorl::sdk::catalogue {

// The eleven graphical-session seats in table order, with the kinds they
// receive; their verbs are set with every other seat's.
std::vector<Seat> graphicalSessionSeats();
// The verbs a graphical-session seat serves, in order; none for any other
// name. The seats table sets them with every other seat's verbs.
std::vector<Verb> sessionSeatVerbs(std::string_view seat);
// The shape of a bar block: where the holder places it (bar, place), its
// order field, its check, its examples and the state it shows.
std::shared_ptr<const Shape> barBlockShape();
// The problems of one block object, each a text behind which the caller
// puts its own words. Their order follows the block's fields.
Texts barBlockProblems(const Values& data);
// The state a block shows: one read for a "state" block, none otherwise.
std::vector<StateRead> barBlockReads(const Values& data);

}  // namespace vorl::sdk::catalogue
