// Where a module's paths lie on a machine: the layout of its directories,
// the places setting that moves them, and the machine paths no directory
// may be.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "sdk/catalogue/document/references.h"
#include "sdk/catalogue/machine/layer.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// Module name to that module's settings layers, in layering order.
using SettingsBy = std::map<std::string, std::vector<Layer>, std::less<>>;

// What the vorl knows when it renders a module onto one machine. The zero
// value stands for no machine in particular.
struct Rendering {
  // The root of modules' data on the machine; empty is "/var/lib".
  std::string DataRoot{};
  SettingsBy Settings{};
};

// Where the places setting puts one directory.
struct Placement {
  // Absolute and cleaned.
  std::string Path{};
  // "uid:gid", or empty when the setting names none.
  std::string Owner{};

  bool operator==(const Placement&) const = default;
};

std::string dataRoot(const Rendering& with);

// Every directory resource of the manifest with its path on the machine. A
// directory that cannot be resolved keeps its reference in its path.
DirMap dirsFor(const Manifest& m, const Rendering& with);

// Whether a path the manifest states is absolute ("/" first) or placed: it
// begins with "${dir:" and holds a directory reference. The empty path is
// neither.
bool placedOrAbsolute(std::string_view path);

// The directories the places setting of the layers moves (empty when none),
// or the setting's first fault.
Result<std::map<std::string, Placement, std::less<>>> Places(const Manifest& m, const std::vector<Layer>& layers);

// Why no directory may be placed at the cleaned absolute path; empty when
// one may.
std::string systemPath(std::string_view path);

// Why the node-engine refuses a directory or file of the module at the
// path; empty when it does not.
std::string enginePath(std::string_view path, std::string_view module);

}  // namespace vorl::sdk::catalogue
