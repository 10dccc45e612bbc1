// Keys a pass makes or reads for many nodes at a time, without the plain key
// functions' allocations of their parts. Each gives exactly what its plain
// function gives (keys.h, controller.h): a key it makes is the key that
// function makes, and a name that function refuses makes none here.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::delivery {

// How a want key and a held record's key begin, and how the key of a
// node's own have, want or composition ends.
inline constexpr std::string_view WantKeyHead = "want.";
inline constexpr std::string_view HeldKeyHead = "held.";
inline constexpr std::string_view NodeKeyTail = ".node";

// WantNodeKey(node) made into out, whose room is reused; false, with out
// unchanged, when that function refuses the node's name.
bool WantNodeKeyInto(std::string& out, std::string_view node);

// Whether the key of the wants bucket is a held record's key; what follows
// the head is read by ParseHeldKey.
inline bool IsHeldKey(std::string_view key) { return key.starts_with(HeldKeyHead); }
// The module and fingerprint of HeldKey's key.
Result<ModuleFingerprint> ParseHeldKey(std::string_view key);

// The keys of one module's compositions on its nodes: ComposedKey(node,
// module, fp). The key's tail of the module's and the fingerprint's parts is
// taken once from a key the plain function made, and each node's key is then
// made in a kept buffer, so deciding a module's nodes formats no key.
class ComposedKeys {
 public:
  explicit ComposedKeys(std::string_view module) : module_(module) {}

  // The key of the node's composition at fp; null when there is none. It
  // stays until the next call.
  const std::string* of(std::string_view node, std::string_view fp);

 private:
  std::string module_;
  bool learnt_ = false;
  std::string fp_;
  std::string tail_;
  std::string key_;
};

}  // namespace vorl::sdk::delivery
