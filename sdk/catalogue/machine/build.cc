#include "sdk/catalogue/machine/build.h"

#include <algorithm>
#include <cctype>

#include "platform/fmt/fmt.h"
#include "platform/text/text.h"
#include "sdk/catalogue/document/resources.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

namespace {

using platform::fmt::Sprintf;
using platform::fmt::TrimSpace;
using platform::text::CleanPath;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool leavesTree(std::string_view clean) { return clean == ".." || clean.starts_with("../"); }

// Whether a file or within value is a plain relative one.
bool plainRelative(std::string_view p, bool file) {
  const std::string clean = CleanPath(p);
  return clean == p && !p.starts_with('/') && clean != "." && !leavesTree(clean) &&
         !(file && p.find('/') != std::string_view::npos);
}

}  // namespace

bool compilesToABinary(std::string_view language) { return lower(TrimSpace(language)) == "go"; }

bool knownSystem(std::string_view system) {
  const Texts& systems = vocabulary().systems;
  return std::find(systems.begin(), systems.end(), lower(TrimSpace(system))) != systems.end();
}

std::string spokenSystems() {
  std::string out;
  for (const std::string& system : vocabulary().systems) {
    if (!out.empty()) out += ", ";
    out += system;
  }
  return out;
}

std::string BinaryOf(const Artifact& a) {
  if (!compilesToABinary(a.Language)) return {};
  if (std::string_view binary = TrimSpace(a.Binary); !binary.empty()) return std::string(binary);
  std::string_view from = a.From;
  const auto edge = [](char c) { return c == '.' || c == '/'; };
  while (!from.empty() && edge(from.front())) from.remove_prefix(1);
  while (!from.empty() && edge(from.back())) from.remove_suffix(1);
  if (from.empty()) return a.Name;
  return std::string(from.substr(from.rfind('/') + 1));
}

NamedPathsOf NamedPaths(const Manifest& m) {
  if (!m.Build || m.Build->Artifacts.empty()) return {};
  std::set<std::string> paths;
  for (const Artifact& a : m.Build->Artifacts) {
    if (!a.Paths || a.Paths->empty()) return {};
    for (const std::string& p : *a.Paths) paths.insert(CleanPath(p));
  }
  return {Texts(paths.begin(), paths.end()), true};
}

std::string notAPublicHost(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  const std::string name = lower(host);
  if (platform::text::ParseIP(name)) return "an address rather than a name";
  if (name.find('.') == std::string::npos) return "a name with no domain";
  for (const std::string& suffix : vocabulary().reservedSuffixes) {
    if (name.ends_with(suffix)) return "a name under " + suffix + ", which is nobody's public domain";
  }
  return {};
}

Texts pathsProblems(std::string_view module, const Artifact& a) {
  if (!a.Paths) return {};
  if (a.Kind == "bundle" && a.Language == "go") {
    return {Sprintf(
        "%s: %q is a Go program and names paths: its build source is derived from the package it compiles (dalme/hq "
        "ADR 0267 clause 1, ADR 0499 clause 1)",
        module, a.Name)};
  }
  if (a.Kind != "bundle" && a.Kind != "package") {
    return {Sprintf(
        "%s: %q is a %q and names paths; only a package or a bundle in a language other than Go names the paths it is "
        "built from (dalme/hq ADR 0499 clause 1)",
        module, a.Name, a.Kind)};
  }
  if (a.Paths->empty()) {
    return {Sprintf("%s: %q names no path in paths; leave the word out to build from the module's directory", module,
                    a.Name)};
  }
  Texts out;
  for (const std::string& p : *a.Paths) {
    const std::string clean = CleanPath(p);
    if (TrimSpace(p).empty()) {
      out.push_back(Sprintf("%s: %q names an empty path", module, a.Name));
    } else if (p.starts_with('/') || leavesTree(clean)) {
      out.push_back(Sprintf("%s: %q names the path %q, which leaves the module's directory", module, a.Name, p));
    } else if (clean == ".") {
      out.push_back(Sprintf("%s: %q names the module's whole directory (%q) as a path; leave the word out for that",
                            module, a.Name, p));
    } else if (p.find_first_of("*?[]{}\\") != std::string::npos) {
      out.push_back(
          Sprintf("%s: %q names %q, which is a pattern; paths names files and directories", module, a.Name, p));
    }
  }
  return out;
}

Texts upstreamFileProblems(std::string_view module, const Artifact& a) {
  if (a.URL.empty() && a.SHA256.empty() && a.Version.empty() && a.File.empty() && a.Within.empty()) return {};
  const std::string prefix = Sprintf("%s: %q ", module, a.Name);
  if (a.Kind != "archive") {
    return {prefix + Sprintf("is a %q and names an upstream file (url, sha256, version, file, within): only an archive "
                             "is mirrored from one (dalme/hq ADR 0316)",
                             a.Kind)};
  }
  if (a.URL.empty()) {
    return {prefix + "names a sha256, a version, a file or a directory within, and no url to fetch it from"};
  }
  Texts out;
  if (!a.From.empty()) {
    out.push_back(prefix +
                  Sprintf("is built from %q and fetched from %s: an archive is one or the other", a.From, a.URL));
  }
  std::optional<platform::text::URL> url = platform::text::ParseURL(a.URL);
  if (url && url->scheme == "https" && !url->host.empty()) {
    if (std::string why = notAPublicHost(url->host); !why.empty()) {
      out.push_back(prefix + Sprintf("is fetched from %s, %s: an upstream file is somebody else's release, published "
                                     "under a public name",
                                     a.URL, why));
    }
  } else {
    out.push_back(prefix +
                  Sprintf("is fetched from %q, and an upstream file is fetched over https from a named host", a.URL));
  }
  if (!vocabulary().sha256Hex.FullMatch(a.SHA256)) {
    out.push_back(prefix + Sprintf("is fetched from %s without a pinned sha256 (64 lower-case hexadecimal characters): "
                                   "what that address serves changes under the vorl, and only the digest says it is "
                                   "what was reviewed",
                                   a.URL));
  }
  if (TrimSpace(a.Version).empty()) {
    out.push_back(prefix + Sprintf("pins %s and says no version, so a person reading the pin cannot tell which release "
                                   "it is",
                                   a.URL));
  }
  if (!a.File.empty() && !a.Within.empty()) {
    out.push_back(prefix + Sprintf("names a file (%q) and a directory within (%q): a file is kept whole, a directory "
                                   "is taken out of an archive",
                                   a.File, a.Within));
  }
  if (!a.File.empty() && !plainRelative(a.File, true)) {
    out.push_back(prefix + Sprintf("names %s %q, which is not a plain relative %s", "file", a.File, "file name"));
  }
  if (!a.Within.empty() && !plainRelative(a.Within, false)) {
    out.push_back(prefix + Sprintf("names %s %q, which is not a plain relative %s", "within", a.Within, "directory"));
  }
  return out;
}

Texts bundleEnvProblems(std::string_view module, const Artifact& a) {
  Texts out;
  const Vocabulary& v = vocabulary();
  for (const auto& [word, value] : a.Env) {
    if (v.bundleEnvWords.contains(word)) {
      out.push_back(Sprintf(
          "%s: %q gives itself %s, which the node's runtime sets for itself; a bundle is given its own words beside "
          "the runtime's, never in place of them (dalme/hq ADR 0192)",
          module, a.Name, word));
    }
    std::string left = value;
    if (left.find("${") == std::string::npos) continue;
    for (const auto* pattern : {&v.dirRef, &v.ofPort}) {
      if (Result<std::string> cut = pattern->ReplaceAll(left, ""); cut) left = std::move(*cut);
    }
    if (left.find("${") != std::string::npos) {
      out.push_back(Sprintf(
          "%s: %q gives %s the value %q. A bundle's word is a path or a constant, written with ${dir:\u2026} and "
          "${port:\u2026} only; a secret reaches a tool as a file the vorl places, named by its path, never as its "
          "content (dalme/hq ADR 0192)",
          module, a.Name, word, value));
    }
  }
  return out;
}

std::set<std::string, std::less<>> runByAResource(const Manifest& m) {
  std::set<std::string, std::less<>> names;
  for (const Values& resource : m.Resources) {
    if (std::string_view artifact = textOf(resource, "artifact"); !artifact.empty()) names.emplace(artifact);
  }
  return names;
}

}  // namespace vorl::sdk::catalogue
