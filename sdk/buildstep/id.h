// Ids of new step asks: the Unix time in milliseconds in base 36, then six
// hexadecimal digits of three random bytes. Ids made later sort later while
// their base-36 part keeps its length (8 digits until May 2059).
#pragma once

#include <functional>
#include <string>

#include "platform/clock/clock.h"
#include "platform/errors/errors.h"

namespace vorl::sdk::buildstep {

// A new step-ask id; fails only when the random source does.
Result<std::string> NewID();

// The clock NewID reads; the system clock unless replaced.
extern std::function<platform::clock::Time()> idClock;

}  // namespace vorl::sdk::buildstep
