/*
 * Decides whether a builder's build record is consistent and whether its artifacts can be fetched.
 * DecodeBuilderBuild reads the bytes and hands the record to check, which returns the first broken
 * rule, so the order of the checks decides which message a reader sees. For artifacts, check asks
 * referenceProblem, which picks the form by kind; the problem helpers return a phrase that check
 * puts at the end of its own sentence, or empty text when the form is met. Referenced is a
 * separate question and does not run check.
 */
#include "sdk/delivery/builder.h"

#include "platform/fmt/fmt.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/keys.h"
#include "sdk/delivery/manifest.h"

namespace vorl::sdk::delivery {

using platform::fmt::Sprintf;

namespace {

constexpr std::string_view artifactStore = "artifact-store://";

// What is wrong with an image reference, registry/module/name@digest or
// artifact-store://module/name@digest; empty when nothing is.
std::string imageProblem(std::string_view name, std::string_view digest, std::string_view reference) {
  // The split is at the first "@", and all that follows must equal the digest, so a second "@" in
  // the path fails here.
  auto at = reference.find('@');
  if (at == std::string_view::npos || reference.substr(at + 1) != digest) {
    return "does not name its digest " + std::string(digest);
  }
  std::string_view path = reference.substr(0, at);
  std::string_view registry, module, named;
  if (path.starts_with(artifactStore)) {
    std::string_view rest = path.substr(artifactStore.size());
    auto slash = rest.find('/');
    // The store form has no registry part; this value lets it pass the registry test below. A
    // reference that itself starts with "kept/" passes the same way.
    registry = "kept";
    module = rest.substr(0, slash);
    if (slash != std::string_view::npos) named = rest.substr(slash + 1);
  } else {
    auto first = path.find('/');
    auto second = first == std::string_view::npos ? first : path.find('/', first + 1);
    // Exactly two slashes are accepted: r.io/shop/web splits into r.io, shop and web, while
    // r.io/x/shop/web leaves all three parts empty and so fails below.
    if (second != std::string_view::npos && path.find('/', second + 1) == std::string_view::npos) {
      registry = path.substr(0, first);
      module = path.substr(first + 1, second - first - 1);
      named = path.substr(second + 1);
    }
  }
  // A dot or colon marks a host, so registry:5000 passes and plain registry does not.
  bool registryOK =
      registry == "kept" || registry == "localhost" || registry.find_first_of(".:") != std::string_view::npos;
  if (registryOK && !module.empty() && named == name) return "";
  return Sprintf("is not <registry>/<module>/%s@%s", name, digest);
}

// A blob kept in the artifact store: artifact-store://module/name/blobs/digest.
std::string blobProblem(std::string_view name, std::string_view digest, std::string_view reference) {
  std::string tail = Sprintf("/%s/blobs/%s", name, digest);
  bool fine = false;
  if (reference.size() > artifactStore.size() + tail.size() && reference.starts_with(artifactStore) &&
      reference.ends_with(tail)) {
    std::string_view module =
        reference.substr(artifactStore.size(), reference.size() - artifactStore.size() - tail.size());
    fine = module.find('/') == std::string_view::npos;
  }
  if (fine) return "";
  return Sprintf("is not artifact-store://<module>/%s/blobs/%s", name, digest);
}

// name@version, where a scoped name may itself begin with "@".
std::string packageProblem(std::string_view reference) {
  // Searching from the end splits @acme/leftpad@2 into @acme/leftpad and 2. The tests below refuse
  // "leftpad", "@2", "leftpad@" and "@@2", in that order.
  auto at = reference.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == reference.size() || reference.substr(0, at) == "@") {
    return "is not <name>@<version>";
  }
  return "";
}

// The phrase that says what is wrong with an artifact's reference, empty
// when it is fine or has no form to meet.
std::string referenceProblem(std::string_view name, std::string_view kind, std::string_view digest,
                             std::string_view reference) {
  // An artifact without a reference passes the check; Referenced is what reports it.
  if (reference.empty() || kind.empty()) return "";
  if (kind == "image" || kind == "upstream") return imageProblem(name, digest, reference);
  if (kind == "bundle" || kind == "archive") return blobProblem(name, digest, reference);
  if (kind == "package") return packageProblem(reference);
  return "";
}

}  // namespace

Status BuilderBuild::check() const {
  if (State != BuildQueued && State != BuildBuilding && State != BuildDone && State != BuildFailed) {
    return Fail(Sprintf("delivery: the build state %q is not queued, building, done or failed", State));
  }
  if (!Manifest.empty()) {
    // Called only for its error: a manifest that cannot form a manifest key is refused, and the
    // key itself is not kept.
    VORL_RETURN_IF_ERROR(ManifestsKey(Manifest));
  }
  for (const auto& [name, used] : Toolchains) {
    if (used.Version.empty()) return Fail(Sprintf("delivery: the toolchain of %q has no version", name));
    if (used.Recipe.empty()) return Fail(Sprintf("delivery: the toolchain of %q has no recipe version", name));
  }
  for (size_t i = 0; i < Artifacts.size(); ++i) {
    const BuiltArtifact& a = Artifacts[i];
    // With no name to show, the message gives the position, counted from 0.
    if (a.Name.empty()) return Fail(Sprintf("delivery: artifact %d of the build has no name", i));
    if (a.Digest.empty()) return Fail(Sprintf("delivery: the artifact %q of the build has no digest", a.Name));
    if (std::string p = referenceProblem(a.Name, a.Kind, a.Digest, a.Reference); !p.empty()) {
      return Fail(Sprintf("delivery: the reference %q of the %s %q %s", a.Reference, a.Kind, a.Name, p));
    }
  }
  for (const auto& [language, id] : Asks) {
    // Inside the loop, so a record without asks passes in any state.
    if (State != BuildBuilding) {
      return Fail(Sprintf("delivery: a %s build names the ask %s; only a building key does", State, id));
    }
    if (Status st = checkAskLanguage(language); !st) return st;
    if (Status st = checkAskID(id); !st) return st;
  }
  if (!Waits.empty()) {
    // The state is tested before the form, so a building record waiting for "@2" is told about its
    // state.
    if (State != BuildQueued) {
      return Fail(Sprintf("delivery: a %s build waits for %q; only a queued key waits for a package", State, Waits));
    }
    if (std::string p = packageProblem(Waits); !p.empty()) {
      return Fail(Sprintf("delivery: the package a key waits for, %q, %s", Waits, p));
    }
  }
  if (State == BuildDone) {
    if (Manifest.empty()) return Fail("delivery: a done build names no manifest digest");
    if (!Error.empty()) return Fail("delivery: a done build carries an error");
  } else if (State == BuildFailed) {
    // A failed build must say why, but may still carry the artifacts it made.
    if (Error.empty()) return Fail("delivery: a failed build says no error");
  } else if (!Artifacts.empty() || !Error.empty()) {
    return Fail(Sprintf("delivery: a %s build carries no artifact and no error", State));
  }
  return Ok();
}

std::pair<bool, std::vector<std::string>> BuilderBuild::Referenced() const {
  std::vector<std::string> missing;
  for (const auto& a : Artifacts) {
    if (a.Reference.empty()) missing.push_back(a.Name);
  }
  // Worked out before missing is moved into the result. The names are gathered in any state, so an
  // unfinished build can return false with an empty list.
  bool ok = State == BuildDone && missing.empty();
  return {ok, std::move(missing)};
}

Result<BuilderBuild> DecodeBuilderBuild(std::string_view bytes) {
  // The check runs only on a version the reader knows; an unknown one is refused first.
  return decodeVersioned<BuilderBuild>(bytes, [](const BuilderBuild& b) { return b.check(); });
}

}  // namespace vorl::sdk::delivery
