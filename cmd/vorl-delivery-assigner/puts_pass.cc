#include "cmd/vorl-delivery-assigner/passer.h"

#include "sdk/delivery/keys.h"

namespace vorl::assigner {

namespace delivery = sdk::delivery;

ByName<ByName<delivery::Put>> Passer::putsByModule() const {
  ByName<ByName<delivery::Put>> out;
  for (const auto& [key, bytes] : w->Read(kPutsBucket)) {
    Result<delivery::NodeModule> nm = delivery::ParsePutKey(key);
    if (!nm) continue;
    Result<delivery::Put> p = delivery::DecodePut(*bytes);
    if (!p) {
      logf("the put " + key + " cannot be read, and is left: " + p.error().Text());
      continue;
    }
    out[std::move(nm->module)].insert_or_assign(std::move(nm->node), std::move(*p));
  }
  return out;
}

void Passer::puts(const Context&) {}

}  // namespace vorl::assigner
