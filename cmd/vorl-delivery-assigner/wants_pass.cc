#include "cmd/vorl-delivery-assigner/passer.h"

namespace vorl::assigner {

void Passer::wants(const Context&) {}
void Passer::nodeWants(const Context&) {}
void Passer::sayNeither(const ByName<NeitherOne>&, const ByName<NeitherOne>&) {}

}  // namespace vorl::assigner
