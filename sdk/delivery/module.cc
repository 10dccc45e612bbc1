/*
 * Checks and decodes the record of a module's trunk, builds its key, and turns kept inputs into
 * build inputs. Module::check stops at the first broken rule, so its order decides which message a
 * caller sees. The costlier proof, that the kept tree follows from the manifest digest and named
 * paths, is left to checkNamed near the end.
 */
#include "sdk/delivery/module.h"

#include "platform/fmt/fmt.h"
#include "sdk/delivery/candidate.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::delivery {

using platform::fmt::Errorf;
using platform::fmt::Sprintf;

SourceInputs2 KeptInputs2::With(std::string_view module, const std::map<std::string, Toolchain2>& toolchains) const {
  // The values are matched to the fields by position. Contexts and Locks have the same type, so
  // swapping them would still compile. The closing empty string is Unpinned.
  return SourceInputs2{std::string(module), Tree, Bases, Builder, Contexts, Locks, toolchains, ""};
}

Status checkNamed(std::string_view tree, std::string_view manifestDigest, const NamedPaths& paths,
                  std::string_view what) {
  // Without paths the tree is accepted as it stands, whatever its text.
  if (paths.empty()) return Ok();
  auto named = NamedTree(manifestDigest, paths);
  // The cause is wrapped, so the message names both the owner of the paths and the rule they
  // broke.
  if (!named) return Fail(Errorf("delivery: %s: %w", what, named.error()));
  if (*named != tree) {
    return Fail(
        Sprintf("delivery: %s keeps the tree %q, and its named paths give the named tree %q", what, tree, *named));
  }
  return Ok();
}

Status Module::check() const {
  if (!FP.empty() && !None.empty()) return Fail("delivery: a module has both a fingerprint and a reason for none");
  // The two forms stand apart: a reason in one may go with a fingerprint in the other, and a
  // single filled field of the four is enough.
  if (FP.empty() && None.empty() && FP2.empty() && None2.empty()) {
    return Fail("delivery: a module has neither a fingerprint nor a reason for none, of either form");
  }
  if (!FP.empty() && !FP.starts_with("src1:")) {
    return Fail(Sprintf("delivery: the module's fingerprint %q does not start with %s", FP, "src1:"));
  }
  if (!FP2.empty() && !None2.empty()) return Fail("delivery: a module has both fp2 and none2");
  for (const auto& [name, used] : Toolchains) {
    if (used.Version.empty() || used.Recipe.empty()) {
      return Fail(Sprintf("delivery: the module's toolchain of %q needs its version and its recipe version", name));
    }
  }
  // The named tree is hashed over the manifest digest, so kept inputs cannot be verified without
  // it.
  if (Inputs2 && Manifest.empty()) return Fail("delivery: a module keeps new-form inputs but has no manifest digest");
  for (const auto& [artifact, paths] : ArtifactPaths) {
    if (artifact.empty() || paths.empty()) {
      return Fail(
          Sprintf("delivery: the module's named paths of the artifact %q are empty or name no artifact", artifact));
    }
    for (const auto& p : paths) {
      if (!insideModulePath(p)) {
        return Fail(
            Sprintf("delivery: the artifact %q names the path %q, not a clean path inside the module's "
                    "directory",
                    artifact, p));
      }
    }
  }
  if (Inputs2) {
    if (Status st = checkNamed(Inputs2->Tree, Manifest, Inputs2->Paths, "the module's kept inputs"); !st) return st;
  }
  // Runs even when no inputs are kept, so a malformed manifest digest is still refused then.
  return checkNewForm(FP2, Manifest);
}

Result<Module> DecodeModule(std::string_view bytes) {
  return decodeVersioned<Module>(bytes, [](const Module& m) { return m.check(); });
}

Result<std::string> ModulesKey(std::string_view module) {
  VORL_RETURN_IF_ERROR(checkName("module", module));
  return std::string(module);
}

Result<std::string> ParseModulesKey(std::string_view key) {
  auto module = ModulesKey(key);
  // The same rule as for making a key, with the refused key added in front of the reason.
  if (!module) return Fail(Errorf("delivery: %q is not a modules key: %w", key, module.error()));
  return module;
}

}  // namespace vorl::sdk::delivery
