// The process-wide published list of predefined keys: the one table of the
// catalogue that may change after start, so it is read under a read lock.
#pragma once

#include <memory>

#include "sdk/catalogue/members.h"

namespace vorl::sdk::catalogue {

// The published list; null (absent) while none is published, which in the
// assigner is always. A list once published is never changed in place, so
// a reader keeps using the one it was handed after the lock is released.
std::shared_ptr<const PredefinedList> PublishedPredefined();
// Replaces the published list whole; null takes it back to absent.
void publishPredefined(std::shared_ptr<const PredefinedList> list);

}  // namespace vorl::sdk::catalogue
