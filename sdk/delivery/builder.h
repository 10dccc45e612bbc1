// The builder's record of each build of a module version, kept in
// vorl-delivery-builder_builds under BuilderBuildKey. Read only: the builder
// writes it, the assigner asks whether a build is done and every artifact it
// made can be fetched by reference.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"

namespace vorl::sdk::delivery {

inline constexpr std::string_view BuildQueued = "queued";
inline constexpr std::string_view BuildBuilding = "building";
inline constexpr std::string_view BuildDone = "done";
inline constexpr std::string_view BuildFailed = "failed";

// One thing a build made. Only the kinds image, upstream, bundle, archive
// and package have a reference form; the references of other kinds are
// taken as they are.
struct BuiltArtifact {
  std::string Name;
  std::string Kind;
  std::string Digest;
  std::string Reference;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("name", &BuiltArtifact::Name),
                        json::Field("kind", &BuiltArtifact::Kind, json::OmitEmpty),
                        json::Field("digest", &BuiltArtifact::Digest),
                        json::Field("reference", &BuiltArtifact::Reference, json::OmitEmpty));
  }
  bool operator==(const BuiltArtifact&) const = default;
};

// A toolchain a build used: its version and the version of the recipe that
// built with it.
struct ToolchainUsed {
  std::string Version;
  std::string Recipe;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("version", &ToolchainUsed::Version), json::Field("recipe", &ToolchainUsed::Recipe));
  }
  bool operator==(const ToolchainUsed&) const = default;
};

struct BuilderBuild {
  int64_t V = 0;
  // queued, building, done or failed.
  std::string State;
  std::string By;
  std::string Step;
  // The digest of the built manifest: its manifest key.
  std::string Manifest;
  std::vector<BuiltArtifact> Artifacts;
  std::map<std::string, ToolchainUsed> Toolchains;
  // Why the build failed.
  std::string Error;
  // The package a queued build waits for, name "@" version.
  std::string Waits;
  // The step asks of a build in progress, by build-seat language.
  std::map<std::string, std::string> Asks;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &BuilderBuild::V), json::Field("state", &BuilderBuild::State),
                        json::Field("by", &BuilderBuild::By, json::OmitEmpty),
                        json::Field("step", &BuilderBuild::Step, json::OmitEmpty),
                        json::Field("manifest", &BuilderBuild::Manifest, json::OmitEmpty),
                        json::Field("artifacts", &BuilderBuild::Artifacts, json::OmitEmpty),
                        json::Field("toolchains", &BuilderBuild::Toolchains, json::OmitEmpty),
                        json::Field("error", &BuilderBuild::Error, json::OmitEmpty),
                        json::Field("waits", &BuilderBuild::Waits, json::OmitEmpty),
                        json::Field("asks", &BuilderBuild::Asks, json::OmitEmpty));
  }

  // The first rule the record breaks.
  Status check() const;

  // Whether the build is done with every artifact fetchable, and the names
  // of the artifacts without a reference, in order.
  std::pair<bool, std::vector<std::string>> Referenced() const;

  bool operator==(const BuilderBuild&) const = default;
};

Result<BuilderBuild> DecodeBuilderBuild(std::string_view bytes);

}  // namespace vorl::sdk::delivery
