// The tools mode: the operator tools served to the host over standard input
// and output.
#pragma once

#include "platform/errors/errors.h"

namespace vorl::assigner {

// Serves the tools until the end of standard input.
Status RunTools();

}  // namespace vorl::assigner
