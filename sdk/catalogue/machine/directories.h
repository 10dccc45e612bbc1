// Where a module's paths lie on a machine.
#pragma once

#include <string_view>

namespace vorl::sdk::catalogue {

// Whether a path the manifest states is absolute ("/" first) or placed: it
// begins with "${dir:" and holds a directory reference. The empty path is
// neither.
bool placedOrAbsolute(std::string_view path);

}  // namespace vorl::sdk::catalogue
