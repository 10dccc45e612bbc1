/*
 * Finds what is wrong with a module's templates and with its moved mark, and tells which of three
 * kinds of ownership a resource has. The template checks go from the directory to each resource
 * and then to the archive that packs the directory, and the later steps rely on the directory
 * being usable. The checks of a moved module settle contradictions between its marks first, one
 * sentence at a time, and only then collect problems of its secrets.
 */
#include <algorithm>

#include "platform/fmt/fmt.h"
#include "platform/text/text.h"
#include "sdk/catalogue/checks/families.h"
#include "sdk/catalogue/checks/moved.h"
#include "sdk/catalogue/document/resources.h"
#include "sdk/catalogue/machine/templates.h"

namespace vorl::sdk::catalogue {

namespace {

using platform::fmt::Sprintf;

// A path without a slash is returned whole; "conf/tpl" gives "tpl", which becomes the suggested
// artifact name.
std::string lastElement(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Puts the separator before a word once there is text, so a and z with " and " give "a and z", and
// no words give the empty text.
std::string joined(const Texts& words, std::string_view sep) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += sep;
    out += word;
  }
  return out;
}

}  // namespace

Texts templateProblems(const Manifest& m) {
  const bool templated = Templated(m);
  // Returned alone, because the checks below build their sentences on this directory.
  if (std::string problem = templatesDirProblem(m, templated); !problem.empty()) return {std::move(problem)};
  Texts out;
  const std::string dir = TemplatesDir(m);
  for (const Values& resource : m.Resources) {
    if (TemplateOf of = templateOf(m.Module, dir, resource); !of.problem.empty()) out.push_back(std::move(of.problem));
  }
  // Problems of single resources are reported either way; the archive matters only when there are
  // templates to pack.
  if (!templated) return out;
  Texts found = templatesArtifacts(m);
  if (found.empty()) {
    out.push_back(Sprintf(
        "%s names templates and its build packs no archive from %s/: declare an artifact {\"name\": %q, \"kind\": "
        "\"archive\", \"from\": %q} (dalme/hq ADR 0349 §2)",
        m.Module, dir, lastElement(dir), dir));
  } else if (found.size() > 1) {
    // Sorted so that the sentence does not depend on the order in which the artifacts are
    // declared.
    std::sort(found.begin(), found.end());
    out.push_back(Sprintf("%s packs %s/ into %s; its templates are read from one archive", m.Module, dir,
                          joined(found, " and ")));
  }
  return out;
}

Texts movedProblems(const Manifest& m) {
  if (m.Handed && !m.Moved) {
    return {Sprintf("%s carries what a moved module's build keeps (handed) and is not marked moved", m.Module)};
  }
  // Past this point a handed manifest is also marked moved and has no build.
  if (m.Handed && m.Build) {
    return {Sprintf(
        "%s says handed in its repository: that is what its build keeps, never written by hand (dalme/hq ADR 0349 §2)",
        m.Module)};
  }
  if (!m.Moved) return {};
  // A handed manifest is excused from naming a template.
  if (!m.Handed && !Templated(m)) {
    return {Sprintf(
        "%s is marked moved and names no template: a moved module's files are filled from template files of its own, "
        "`\"template\": \"%s/<name>\"` (dalme/hq ADR 0349 §2)",
        m.Module, TemplatesDir(m))};
  }
  Texts out;
  // All families share one sentence, while each secret issued outside gets its own below.
  if (Texts families = m.OwnSecrets.Families(); !families.empty()) {
    out.push_back(Sprintf(
        "%s is marked moved and keeps a secret family (%s): a moved module's secrets are handed by the vault by name, "
        "and a family's members are not yet (design 57 V4)",
        m.Module, joined(families, ", ")));
  }
  for (const auto& [name, secret] : m.OwnSecrets.Plain().Entries) {
    if (secret.IssuedBy != "outside") continue;
    out.push_back(Sprintf(
        "%s is marked moved and its secret %s is issued outside the vorl: a value that may not be given is not yet "
        "handed by the vault (design 57 V4)",
        m.Module, name));
  }
  return out;
}

// The order matters: a resource with both a filled into and create-once is "managed". An into that
// is absent, null or prints as empty text does not count, and create-once counts only as the
// boolean true, so the string "true" leaves the resource "owned".
std::string ownershipOf(const Values& resource) {
  if (const json::Any* into = memberOf(resource, "into");
      into != nullptr && into->Kind() != json::Kind::Null && !Sprintf("%v", *into).empty()) {
    return "managed";
  }
  if (const json::Any* once = memberOf(resource, "create-once");
      once != nullptr && once->Kind() == json::Kind::Bool && once->AsBool()) {
    return "seed";
  }
  return "owned";
}

}  // namespace vorl::sdk::catalogue
