/*
 * Checks the artifacts a manifest says its module builds and returns a sentence for each problem
 * instead of stopping at the first. buildProblems hands each named artifact to artifactProblems,
 * which passes bundles and packages on to bundleProblems. They append to one list, so the order of
 * the checks is the order of the answers. undeliveredBundles looks at the whole manifest instead,
 * for bundles that nothing would bring to a machine.
 */
#include "sdk/catalogue/machine/build.h"

#include <algorithm>
#include <set>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/checks/families.h"

namespace vorl::sdk::catalogue {

namespace {

using platform::fmt::Sprintf;
using platform::fmt::TrimSpace;

bool knownKind(std::string_view kind) {
  return kind == "image" || kind == "bundle" || kind == "archive" || kind == "package" || kind == "upstream";
}

// Only a whole ".." segment counts, so "cmd/a..b" passes and "cmd/.." does not. Nothing is
// resolved first: "a/../b" is refused too, though it ends inside the tree.
bool leavesTheTree(std::string_view c) {
  return c.starts_with('/') || c == ".." || c.starts_with("../") || c.find("/../") != std::string_view::npos ||
         c.ends_with("/..");
}

void append(Texts& out, Texts more) {
  for (std::string& text : more) out.push_back(std::move(text));
}

// The checks of a bundle or a package: what it is built from, its language,
// its words, what the runtime loads and the system it is built for.
void bundleProblems(std::string_view module, const Artifact& a, Texts& out) {
  const bool compiled = compilesToABinary(a.Language);
  // A compiled bundle names its package in From, so only the others are refused it. An empty
  // language is not compiled either: with from "src" and no language, both this problem and the
  // next are reported.
  if (!a.From.empty() && !compiled) {
    out.push_back(Sprintf(
        "%s: %q is a bundle and names what it is built from (%q). A bundle is built from the module's own directory; "
        "what it says is the language",
        module, a.Name, a.From));
  }
  if (TrimSpace(a.Language).empty()) {
    out.push_back(
        Sprintf("%s: %q is a bundle and says no language, so nothing can choose a compiler for it", module, a.Name));
  }
  append(out, bundleEnvProblems(module, a));
  if (a.Loads) {
    // With a binary, its name is all that loads may hold and the entrypoints are not consulted:
    // for "./cmd/tool/" in Go, "tool" passes and a declared entrypoint "e" does not. Without one,
    // a load must equal an entrypoint exactly.
    const std::string binary = BinaryOf(a);
    for (const std::string& load : *a.Loads) {
      const bool accepted = binary.empty()
                                ? std::find(a.Entrypoints.begin(), a.Entrypoints.end(), load) != a.Entrypoints.end()
                                : load == binary;
      if (accepted) continue;
      out.push_back(Sprintf(
          "%s: %q says the runtime loads %q, which is not among its entrypoints \u2014 what is loaded is compiled, so "
          "it is named there too",
          module, a.Name, load));
    }
  }
  const bool noSystem = TrimSpace(a.System).empty();
  // At most one of these three is reported, and a system of blanks counts as none.
  if (compiled && noSystem) {
    out.push_back(Sprintf(
        "%s: %q is compiled to a binary and says no system, so it would be built for whatever the build machine "
        "happens to be. Declare one artifact per system: %s",
        module, a.Name, spokenSystems()));
  } else if (!compiled && !noSystem) {
    out.push_back(Sprintf(
        "%s: %q names the system %q and is written in %q, which compiles to code that runs anywhere \u2014 a system "
        "that decides nothing reads as though it did",
        module, a.Name, a.System, a.Language));
  } else if (compiled && !knownSystem(a.System)) {
    out.push_back(Sprintf("%s: %q is built for %q, and a system is %s", module, a.Name, a.System, spokenSystems()));
  }
}

void artifactProblems(std::string_view module, const Artifact& a, Texts& out) {
  const bool known = knownKind(a.Kind);
  // An unknown kind is still checked further, as something other than a bundle, so a bare "thing"
  // is also told that it names no source.
  if (!known) {
    out.push_back(Sprintf("%s: %q is a %q, and an artifact is %q, %q, %q or %q", module, a.Name, a.Kind, "image",
                          "archive", "upstream", "bundle, package"));
  }
  const bool bundled = known && (a.Kind == "bundle" || a.Kind == "package");
  if (!a.External.empty() && !(a.Kind == "bundle" && a.Language == "typescript")) {
    out.push_back(Sprintf(
        "%s: %q names packages it keeps external, and only a TypeScript bundle is bundled into one file with some "
        "kept out (dalme/hq ADR 0193)",
        module, a.Name));
  }
  if (!a.Env.empty() && a.Kind != "bundle") {
    out.push_back(Sprintf(
        "%s: %q is a %q and says what it is given (env). Only a bundle the node's runtime serves is given words "
        "(dalme/hq ADR 0192); a container says its own environment",
        module, a.Name, a.Kind));
  }
  if (bundled) {
    bundleProblems(module, a, out);
  } else {
    if (a.From.empty() && a.URL.empty()) {
      out.push_back(Sprintf("%s: %q says nothing about what it is built from", module, a.Name));
    }
    if (!a.Language.empty()) {
      out.push_back(Sprintf(
          "%s: %q is a %q and names a language. Only a bundle is compiled by the vorl; everything else brings its "
          "own recipe",
          module, a.Name, a.Kind));
    }
  }
  if (!a.Compiles.empty()) {
    if (a.Kind == "image") {
      if (leavesTheTree(TrimSpace(a.Compiles))) {
        out.push_back(Sprintf("%s: %q compiles %q, which leaves the tree it is built in", module, a.Name, a.Compiles));
      }
    } else {
      out.push_back(Sprintf(
          "%s: %q is a %q and names a Go package it compiles. Only an image's recipe is told which; a bundle names "
          "its package in from (dalme/hq ADR 0267)",
          module, a.Name, a.Kind));
    }
  }
  // Stricter than leavesTheTree: two dots anywhere are refused, even in "vendor/a..b". An
  // upstream's from is an image reference, not a path, and has its own check below.
  if (a.Kind != "upstream" && (a.From.starts_with('/') || a.From.find("..") != std::string::npos)) {
    out.push_back(Sprintf("%s: %q is built from %q, which is outside its own repository", module, a.Name, a.From));
  }
  if (a.Kind == "upstream" && a.From.find(':') == std::string::npos) {
    out.push_back(Sprintf("%s: %q mirrors %q, which names no tag or digest", module, a.Name, a.From));
  }
  append(out, upstreamFileProblems(module, a));
  append(out, pathsProblems(module, a));
}

}  // namespace

Texts buildProblems(const std::optional<Build>& build, std::string_view module) {
  Texts out;
  if (!build) return out;
  // The views point into build's own names, which outlive the set.
  std::set<std::string_view> seen;
  for (const Artifact& a : build->Artifacts) {
    // Other messages quote the name, so an artifact without one gets this line alone.
    if (a.Name.empty()) {
      out.push_back(std::string(module) + " builds an artifact with no name");
      continue;
    }
    // The insert fails for each repeat, so three artifacts called "i" give two problems. A repeat
    // is still checked in full.
    if (!seen.insert(a.Name).second) {
      out.push_back(
          Sprintf("%s builds two artifacts called %q, and a resource naming it could mean either", module, a.Name));
    }
    artifactProblems(module, a, out);
  }
  return out;
}

Texts undeliveredBundles(const Manifest& m) {
  Texts out;
  // node-tools and a module that lists tools are exempt as a whole.
  if (!m.Build || m.Module == "node-tools" || !m.Tools.empty()) return out;
  const auto run = runByAResource(m);
  for (const Artifact& a : m.Build->Artifacts) {
    // An empty loads list counts as no loads.
    if (a.Kind != "bundle" || run.contains(a.Name) || (a.Loads && !a.Loads->empty())) continue;
    out.push_back(Sprintf(
        "%s: the bundle %q would be built and never reach a machine: nothing loads it, runs it or unpacks it. A tools "
        "bundle says `loads` (the entrypoints the node's runtime serves) or its module lists its `tools`; a daemon or "
        "a step is a resource naming it (dalme/hq 04-ISSUES/216)",
        m.Module, a.Name));
  }
  return out;
}

}  // namespace vorl::sdk::catalogue
