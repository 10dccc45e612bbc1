// The indexer's record of each module's trunk, kept in
// vorl-delivery-indexer_modules under the module as a plain part: its
// fingerprints of both forms, its manifest digest, the inputs of the new
// form it keeps, and where its artifacts are made from. Read only: the
// indexer writes it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "sdk/delivery/builder.h"
#include "sdk/delivery/manifest.h"

namespace vorl::sdk::delivery {

// A toolchain as a build of the new form is asked to use it.
struct Toolchain2 {
  std::string Language;
  std::string Version;
  std::string Recipe;

  bool operator==(const Toolchain2&) const = default;
};

// The inputs of a module version's build (no JSON form).
struct SourceInputs2 {
  std::string Module;
  std::string Tree;
  std::vector<std::string> Bases;
  std::string Builder;
  std::map<std::string, std::string> Contexts;
  std::map<std::string, std::string> Locks;
  std::map<std::string, Toolchain2> Toolchains;
  std::string Unpinned;

  bool operator==(const SourceInputs2&) const = default;
};

// The inputs of the new form the indexer keeps for a module.
struct KeptInputs2 {
  // The named tree.
  std::string Tree;
  std::vector<std::string> Bases;
  std::string Builder;
  std::map<std::string, std::string> Contexts;
  std::map<std::string, std::string> Locks;
  NamedPaths Paths;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("tree", &KeptInputs2::Tree),
                        json::Field("bases", &KeptInputs2::Bases, json::OmitEmpty),
                        json::Field("builder", &KeptInputs2::Builder, json::OmitEmpty),
                        json::Field("contexts", &KeptInputs2::Contexts, json::OmitEmpty),
                        json::Field("locks", &KeptInputs2::Locks, json::OmitEmpty),
                        json::Field("paths", &KeptInputs2::Paths, json::OmitEmpty));
  }

  // The build inputs of module with these toolchains. The named paths are
  // not carried over, and nothing is unpinned.
  SourceInputs2 With(std::string_view module, const std::map<std::string, Toolchain2>& toolchains) const;

  bool operator==(const KeptInputs2&) const = default;
};

// The indexer's record of a module's trunk (apart from the rules' facts
// about a module).
struct Module {
  int64_t V = 0;
  // The old-form fingerprint "src1:", or why there is none.
  std::string FP;
  std::string None;
  // The new-form fingerprint "src2:", or why there is none.
  std::string FP2;
  std::string None2;
  // The manifest digest, 64 lower-case hex digits.
  std::string Manifest;
  std::optional<KeptInputs2> Inputs2;
  // The indexer's source number; not checked.
  uint64_t Src = 0;
  std::string Repository;
  std::string Commit;
  // The module's directory in the repository.
  std::string Path;
  std::map<std::string, ToolchainUsed> Toolchains;
  // The paths each artifact is made from.
  std::map<std::string, std::vector<std::string>> ArtifactPaths;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(
        json::Field("v", &Module::V), json::Field("fp", &Module::FP, json::OmitEmpty),
        json::Field("none", &Module::None, json::OmitEmpty), json::Field("fp2", &Module::FP2, json::OmitEmpty),
        json::Field("none2", &Module::None2, json::OmitEmpty),
        json::Field("manifest", &Module::Manifest, json::OmitEmpty),
        json::Field("inputs2", &Module::Inputs2, json::OmitEmpty), json::Field("src", &Module::Src, json::OmitEmpty),
        json::Field("repository", &Module::Repository), json::Field("commit", &Module::Commit),
        json::Field("path", &Module::Path, json::OmitEmpty),
        json::Field("toolchains", &Module::Toolchains, json::OmitEmpty),
        json::Field("paths", &Module::ArtifactPaths, json::OmitEmpty));
  }

  // The first rule the record breaks.
  Status check() const;

  bool operator==(const Module&) const = default;
};

Result<Module> DecodeModule(std::string_view bytes);

// The key of a module's record: the module itself, a plain part.
Result<std::string> ModulesKey(std::string_view module);
Result<std::string> ParseModulesKey(std::string_view key);

// Nothing to check without named paths; else they must give tree. what
// names the owner of the paths in the refusal.
Status checkNamed(std::string_view tree, std::string_view manifestDigest, const NamedPaths& paths,
                  std::string_view what);

}  // namespace vorl::sdk::delivery
