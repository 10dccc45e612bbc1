/*
 * Reads and checks a candidate: a set of pull requests with the fingerprints of the modules they
 * touch. DecodeCandidate hands the bytes to decodeVersioned together with Candidate::check, which
 * works out both hashes again from the pulls and compares them with the ones the candidate
 * carries. HeadsHash and FingerprintSet do that work through shortHash, so whoever writes a
 * candidate must get its hashes from the same two functions. CandidatePull converts through
 * flatPull in both directions.
 */
#include "sdk/delivery/candidate.h"

#include <algorithm>
#include <set>

#include "platform/crypto/crypto.h"
#include "platform/fmt/fmt.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::delivery {

namespace json = platform::json;
using platform::fmt::Errorf;
using platform::fmt::Sprintf;

namespace {

// A pull request as its JSON object lays it out: the head's keys first, at
// the top level.
struct flatPull {
  std::string Repository;
  int64_t Number = 0;
  std::string Head;
  std::vector<std::string> Modules;
  std::map<std::string, CandidateModule> Fps;

  // Reading and writing both use this one list, so a member added here must also be copied in
  // ReadJson and WriteJson.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("repository", &flatPull::Repository), json::Field("number", &flatPull::Number),
                        json::Field("head", &flatPull::Head), json::Field("modules", &flatPull::Modules),
                        json::Field("fps", &flatPull::Fps, json::OmitEmpty));
  }
};

// The first 12 hex digits of the sum of the lines, sorted and joined.
std::string shortHash(std::vector<std::string> lines) {
  // Sorting makes the sum independent of the order the lines come in. Repeated lines stay and
  // count; a caller that wants them once must drop them first.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return platform::crypto::Sha256Hex(text).substr(0, 12);
}

std::string fingerprintEntry(const std::string& module, const CandidateModule& m) {
  // The "none:" mark keeps a module without a fingerprint apart from one whose fp2 is the same
  // text as its none2.
  if (!m.FP2.empty()) return module + "=" + m.FP2;
  return module + "=none:" + m.None2;
}

}  // namespace

Status CandidatePull::ReadJson(const json::Value& v, CandidatePull& out, json::DecodeCtx& ctx) {
  // Modules and Fps are moved out of the target for decoding.
  flatPull flat{out.Head.Repository, out.Head.Number, out.Head.Head, std::move(out.Modules), std::move(out.Fps)};
  Status st = json::DecodeFields(v, flat, ctx);
  // Copied back before the status is returned, even on failure, since out was emptied above.
  out.Head = {std::move(flat.Repository), flat.Number, std::move(flat.Head)};
  out.Modules = std::move(flat.Modules);
  out.Fps = std::move(flat.Fps);
  return st;
}

void CandidatePull::WriteJson(json::Writer& w, const CandidatePull& p) {
  json::EncodeFields(w, flatPull{p.Head.Repository, p.Head.Number, p.Head.Head, p.Modules, p.Fps});
}

Result<std::string> HeadsHash(const std::vector<Head>& heads) {
  if (heads.empty()) return Fail("delivery: a heads hash needs at least one pull request");
  std::vector<std::string> lines;
  lines.reserve(heads.size());
  // One line for each head, such as org/app#12=abc for number 12 at head abc.
  for (const auto& h : heads) lines.push_back(Sprintf("%s#%d=%s", h.Repository, h.Number, h.Head));
  return shortHash(std::move(lines));
}

std::string FingerprintSet(const std::vector<CandidatePull>& pulls) {
  // The set drops repeats, so a module that two pulls give with the same fingerprint counts once.
  std::set<std::string> entries;
  for (const auto& p : pulls) {
    for (const auto& [module, m] : p.Fps) entries.insert(fingerprintEntry(module, m));
  }
  if (entries.empty()) return "";
  return shortHash({entries.begin(), entries.end()});
}

Status checkPathObjects(const NamedPaths& paths) {
  for (const auto& [path, object] : paths) {
    if (!insideModulePath(path)) {
      return Fail(Sprintf("delivery: the named path %q is not a clean path inside the module's directory", path));
    }
    if (object.empty()) return Fail(Sprintf("delivery: the named path %q names no git object", path));
  }
  return Ok();
}

Status checkNewForm(std::string_view fingerprint, std::string_view manifestDigest) {
  if (!fingerprint.empty()) {
    // Only the error matters here: the key part is built to see whether the fingerprint can form
    // one, then discarded.
    VORL_RETURN_IF_ERROR(FingerprintKeyPart(fingerprint));
  }
  if (!manifestDigest.empty()) {
    VORL_RETURN_IF_ERROR(ManifestsKey(manifestDigest));
  }
  return Ok();
}

Status CandidateModule::check() const {
  // Exactly one of the two must be set, which is what lets fingerprintEntry decide by looking at
  // FP2 alone.
  if (!FP2.empty() && !None2.empty()) return Fail("delivery: a module has both fp2 and none2");
  if (FP2.empty() && None2.empty()) return Fail("delivery: a module has neither fp2 nor none2");
  if (Status st = checkPathObjects(Paths); !st) return st;
  return checkNewForm(FP2, Manifest);
}

Status Candidate::check() const {
  if (Pulls.empty()) return Fail("delivery: a candidate names no pull request");
  std::vector<Head> heads;
  heads.reserve(Pulls.size());
  for (const auto& p : Pulls) heads.push_back(p.Head);
  // The dereference relies on the check for empty Pulls above, as an empty list is the one case
  // HeadsHash refuses. The namespace is spelled out because the member of the same name hides the
  // function here.
  std::string heads12 = *delivery::HeadsHash(heads);
  if (heads12 != HeadsHash) {
    return Fail(Sprintf("delivery: the candidate's heads hash %q is not the hash %q of its pull requests' heads",
                        HeadsHash, heads12));
  }
  // Keys and pointers lead into Pulls, which does not change during the check.
  std::map<std::string_view, const CandidateModule*> seen;
  for (const auto& p : Pulls) {
    for (const auto& [module, m] : p.Fps) {
      if (std::find(p.Modules.begin(), p.Modules.end(), module) == p.Modules.end()) {
        return Fail(
            Sprintf("delivery: the candidate gives a fingerprint of the module %q, which pull request %s#%d "
                    "does not touch",
                    module, p.Head.Repository, p.Head.Number));
      }
      if (Status st = m.check(); !st)
        return Fail(Errorf("delivery: the candidate's module %q: %w", module, st.error()));
      auto [earlier, first] = seen.emplace(module, &m);
      // A module may appear in several pulls, but its whole CandidateModule must then be equal,
      // not just its fp2.
      if (!first && *earlier->second != m) {
        return Fail(
            Sprintf("delivery: two pull requests of the candidate give the module %q different fingerprints", module));
      }
    }
  }
  // Without any fingerprints this is "", so FPSet must then be empty too.
  std::string set = FingerprintSet(Pulls);
  if (set != FPSet) {
    return Fail(Sprintf("delivery: the candidate's fpset %q is not the hash %q of its fingerprints", FPSet, set));
  }
  return Ok();
}

Result<Candidate> DecodeCandidate(std::string_view bytes) {
  return decodeVersioned<Candidate>(bytes, [](const Candidate& c) { return c.check(); });
}

}  // namespace vorl::sdk::delivery
