#include "sdk/delivery/fast_keys.h"

#include <utility>

#include "platform/fmt/fmt.h"
#include "sdk/delivery/controller.h"

namespace vorl::sdk::delivery {

bool WantNodeKeyInto(std::string& out, std::string_view node) {
  // What HaveNodeKey asks of a node's name.
  if (!nameOK(node)) return false;
  out.assign(WantKeyHead).append(node).append(NodeKeyTail);
  return true;
}

Result<ModuleFingerprint> ParseHeldKey(std::string_view key) {
  if (!IsHeldKey(key)) {
    return Fail(platform::fmt::Sprintf("delivery: %q is not a held key, held.<module>.<fingerprint hex>", key));
  }
  return ParseBuilderBuildKey(key.substr(HeldKeyHead.size()));
}

const std::string* ComposedKeys::of(std::string_view node, std::string_view fp) {
  if (!learnt_ || fp != fp_) {
    Result<std::string> key = ComposedKey(node, module_, fp);
    if (!key) return nullptr;
    fp_.assign(fp);
    learnt_ = key->starts_with(node);
    if (learnt_) tail_.assign(*key, node.size());
    key_ = std::move(*key);
    return &key_;
  }
  // What the key function asks of a node's name for the key to be made.
  if (!nameOK(node)) return nullptr;
  key_.assign(node).append(tail_);
  return &key_;
}

}  // namespace vorl::sdk::delivery
