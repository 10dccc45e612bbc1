// The indexer's copy of each module manifest, kept by digest in
// vorl-delivery-indexer_manifests, and the named tree: the digest that ties a
// manifest to the git objects of the paths it names. Read only: the indexer
// writes these records.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"

namespace vorl::sdk::delivery {

// The indexer's record of one manifest (apart from the catalogue's model of
// a manifest): the module it belongs to and its JSON document as one text.
struct Manifest {
  int64_t V = 0;
  // A plain part.
  std::string Module;
  std::string JSON;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &Manifest::V), json::Field("module", &Manifest::Module),
                        json::Field("manifest", &Manifest::JSON));
  }

  // The first rule the record breaks.
  Status check() const;

  bool operator==(const Manifest&) const = default;
};

Result<Manifest> DecodeManifest(std::string_view bytes);

// The key of a manifest: its digest's 64 lower-case hex digits, without
// "sha256:".
Result<std::string> ManifestsKey(std::string_view digest);

// Named paths of a module: path inside the module's directory -> git object.
using NamedPaths = std::map<std::string, std::string>;

// "named:" and the hex SHA-256 sum of the manifest digest and the named
// paths with their objects, which the same paths give in any order.
Result<std::string> NamedTree(std::string_view manifestDigest, const NamedPaths& paths);

// Whether p is a clean relative path that stays inside the module's
// directory ("." included).
bool insideModulePath(std::string_view p);

}  // namespace vorl::sdk::delivery
