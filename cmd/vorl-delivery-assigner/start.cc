#include "cmd/vorl-delivery-assigner/start.h"

namespace vorl::assigner {

Status Run(const platform::context::Context&, const Getenv&, std::FILE*) {
  return Fail("the bus mode is not built yet");
}

}  // namespace vorl::assigner
