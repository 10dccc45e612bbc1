// Events emitted through the host runtime that launched the module, with the
// same headers as an event a module emits on the bus itself.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "sdk/wire/values.h"

namespace vorl::sdk {

// Emits the event through the runtime ("vorl/publish"), waiting for its
// answer. Of several options, the last non-empty value of each field wins.
Status Emit(std::string_view eventType, const JSONValue& body, std::span<const EmitOptions> options);
inline Status Emit(std::string_view eventType, const JSONValue& body, std::initializer_list<EmitOptions> options = {}) {
  return Emit(eventType, body, std::span<const EmitOptions>(options.begin(), options.size()));
}

}  // namespace vorl::sdk
