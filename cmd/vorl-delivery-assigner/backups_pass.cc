#include "cmd/vorl-delivery-assigner/passer.h"

namespace vorl::assigner {

void Passer::backups(const Context&) {}

}  // namespace vorl::assigner
