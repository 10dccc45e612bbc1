#include "cmd/vorl-delivery-assigner/passer.h"

namespace vorl::assigner {

void Passer::holdAsk(const Context&, std::string_view, std::string_view, const std::optional<sdk::delivery::Held>&) {}
void Passer::lift(const Context&, std::string_view, std::string_view) {}
sdk::delivery::Held Passer::heldHold(std::string_view, std::string_view,
                                     const std::optional<sdk::delivery::Held>& fresh) const {
  return fresh.value_or(sdk::delivery::Held{});
}
void Passer::heldCondition(const Context&, std::string_view, std::string_view,
                           const std::optional<sdk::delivery::Held>&, bool) {}
void Passer::clearHeld(std::string_view, std::string_view) {}
void Passer::restoreAsk(const Context&, std::string_view, std::string_view, std::string_view) {}
void Passer::recordAsk(const Context&, std::string_view, std::string_view, const assign::RecordNeed&) {}
bool Passer::answeredWith(std::string_view, std::string_view) const { return false; }

}  // namespace vorl::assigner
