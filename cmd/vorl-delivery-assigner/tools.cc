#include "cmd/vorl-delivery-assigner/tools.h"

namespace vorl::assigner {

Status RunTools() { return Fail("the tools mode is not built yet"); }

}  // namespace vorl::assigner
