// The indexer's merge candidates, kept in vorl-delivery-indexer_candidates: a
// group of pull requests that change modules together, with the short hashes
// of their heads and of the fingerprints they give the modules they touch.
// Read only: the indexer writes them under keys of its own choosing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "sdk/delivery/manifest.h"

namespace vorl::sdk::delivery {

// One pull request's head.
struct Head {
  std::string Repository;
  int64_t Number = 0;
  // The head commit.
  std::string Head;

  bool operator==(const delivery::Head&) const = default;
};

// A touched module's state of the new form in a pull request.
struct CandidateModule {
  // The fingerprint "src2:", or why there is none.
  std::string FP2;
  std::string None2;
  // The manifest digest, 64 lower-case hex digits.
  std::string Manifest;
  NamedPaths Paths;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("fp2", &CandidateModule::FP2, json::OmitEmpty),
                        json::Field("none2", &CandidateModule::None2, json::OmitEmpty),
                        json::Field("manifest", &CandidateModule::Manifest, json::OmitEmpty),
                        json::Field("paths", &CandidateModule::Paths, json::OmitEmpty));
  }

  Status check() const;

  bool operator==(const CandidateModule&) const = default;
};

// One pull request of a candidate. Its JSON object holds the keys of its
// head at its own top level.
struct CandidatePull {
  delivery::Head Head;
  // The modules the pull request touches.
  std::vector<std::string> Modules;
  std::map<std::string, CandidateModule> Fps;

  static Status ReadJson(const platform::json::Value& v, CandidatePull& out, platform::json::DecodeCtx& ctx);
  static void WriteJson(platform::json::Writer& w, const CandidatePull& p);

  bool operator==(const CandidatePull&) const = default;
};

struct Candidate {
  int64_t V = 0;
  // The merge group.
  std::string Group;
  // The indexer's base number; not checked.
  uint64_t Base = 0;
  // HeadsHash of the pull requests' heads.
  std::string HeadsHash;
  std::vector<CandidatePull> Pulls;
  // FingerprintSet of the pull requests.
  std::string FPSet;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &Candidate::V), json::Field("group", &Candidate::Group),
                        json::Field("base", &Candidate::Base), json::Field("heads", &Candidate::HeadsHash),
                        json::Field("pulls", &Candidate::Pulls),
                        json::Field("fpset", &Candidate::FPSet, json::OmitEmpty));
  }

  // The first rule the record breaks. The group is not looked at here.
  Status check() const;

  bool operator==(const Candidate&) const = default;
};

Result<Candidate> DecodeCandidate(std::string_view bytes);

// The first 12 hex digits of the SHA-256 sum of the heads' lines
// repository "#" number "=" commit, sorted bytewise and joined by "\n".
Result<std::string> HeadsHash(const std::vector<Head>& heads);

// The same short hash over the set of module "=" fingerprint entries the
// pulls give (module "=none:" reason for a module without one); the empty
// text when they give none.
std::string FingerprintSet(const std::vector<CandidatePull>& pulls);

// Each named path must be a clean path inside the module's directory that
// names a git object.
Status checkPathObjects(const NamedPaths& paths);

// A fingerprint of the new form and a manifest digest, each when given.
Status checkNewForm(std::string_view fingerprint, std::string_view manifestDigest);

}  // namespace vorl::sdk::delivery
