/*
 * Decides whether a manifest uses templates, which directory they live in, and what is wrong with
 * that directory or with one resource's template path. Problems are returned as sentences, an
 * empty one meaning none, and the first problem found ends the check. The path checks compare a
 * text with its cleaned form instead of repairing it, so what passes can be used as written. The
 * archives that pack the directory are found by comparing their cleaned source with it.
 */
#include "sdk/catalogue/machine/templates.h"

#include "platform/fmt/fmt.h"
#include "platform/text/text.h"
#include "sdk/catalogue/document/resources.h"

namespace vorl::sdk::catalogue {

namespace {

using platform::fmt::Sprintf;
using platform::fmt::TrimSpace;
using platform::text::CleanPath;

// The form a template path takes, shown to the author: "<dir>/<name>".
std::string exampleUnder(std::string_view dir) { return std::string(dir) + "/<name>"; }

}  // namespace

// A resource is a free map of values, so the member's presence counts; an item has a typed field,
// where an empty text means no template.
bool Templated(const Manifest& m) {
  for (const Values& resource : m.Resources) {
    if (memberOf(resource, "template") != nullptr) return true;
  }
  for (const Item& item : m.Items) {
    if (!item.Template.empty()) return true;
  }
  return false;
}

// The default is not stored in the manifest, which lets templatesDirProblem tell a directory that
// was named from one left out.
std::string TemplatesDir(const Manifest& m) { return m.Templates.empty() ? std::string("files") : m.Templates; }

std::string templatesDirProblem(const Manifest& m, bool templated) {
  const std::string& d = m.Templates;
  if (d.empty()) return {};
  // Comparing with the cleaned form refuses spellings such as "a/../b" or "a//b". The tests for
  // ".", ".." and "../" stand apart because such paths can already be in cleaned form.
  if (d.starts_with('/') || d.find('\\') != std::string::npos || CleanPath(d) != d || d == "." || d == ".." ||
      d.starts_with("../")) {
    return Sprintf(
        "%s names the templates directory %q, which is not a directory of its own: a plain relative path inside the "
        "module's directory, such as \"templates\" (issue 731)",
        m.Module, d);
  }
  // Reached only with a well-formed directory. The caller passes templated in, so it must describe
  // the same manifest.
  if (!templated) {
    return Sprintf(
        "%s names the templates directory %q and names no template: a file resource names its template as %q, or the "
        "manifest says no templates directory",
        m.Module, d, exampleUnder(d));
  }
  return {};
}

// Only the first return leaves has false; every later one sets it, with or without a problem. A
// resource without a type is refused like any other non-file, its kind printed as "<nil>".
TemplateOf templateOf(std::string_view module, std::string_view dir, const Values& resource) {
  const json::Any* tmpl = memberOf(resource, "template");
  if (tmpl == nullptr) return {};
  const std::string id = resourceID(resource);
  const json::Any* type = memberOf(resource, "type");
  const std::string kind = type == nullptr ? std::string("<nil>") : Sprintf("%v", *type);
  if (kind != "file") {
    return {"", true,
            Sprintf("%s: %s is a %s and names a template; only a file takes its text from one (dalme/hq ADR 0349 §2)",
                    module, id, kind)};
  }
  if (tmpl->Kind() != json::Kind::String || TrimSpace(tmpl->AsString()).empty()) {
    return {"", true,
            Sprintf("%s: %s names a template that is not a path: %v; a template is %q", module, id, *tmpl,
                    exampleUnder(dir))};
  }
  std::string name = tmpl->AsString();
  if (memberOf(resource, "content") != nullptr) {
    // Built before name is moved into the result, since the sentence still reads it.
    std::string problem = Sprintf(
        "%s: %s names the template %q and says its content too; a file's text is in one place, the template or the "
        "content, never both (dalme/hq ADR 0349 §2)",
        module, id, name);
    return {std::move(name), true, std::move(problem)};
  }
  // The slash must follow the directory directly: with "files", "files/motd" is under it and
  // "files-old/motd" is not. The size test comes first and guarantees a character at that index.
  const bool under = name.size() > dir.size() && name.starts_with(dir) && name[dir.size()] == '/';
  // The prefix alone is not enough: "files/../x" starts with "files/" but cleans to "x", so it is
  // refused.
  if (!name.starts_with('/') && CleanPath(name) == name && under && name.find('\\') == std::string::npos) {
    return {std::move(name), true, ""};
  }
  std::string problem = Sprintf(
      "%s: %s names the template %q, which is not a file under %s/ of its own repository: a template is %q, a plain "
      "relative path, and the build packs only %s/",
      module, id, name, dir, exampleUnder(dir), dir);
  return {std::move(name), true, std::move(problem)};
}

std::string cleanFrom(std::string_view from) { return CleanPath(TrimSpace(from)); }

// The directory is compared as written, so it has to be in the cleaned form templatesDirProblem
// asks for; an artifact's " ./files/ " still matches "files".
Texts templatesArtifacts(const Manifest& m) {
  Texts names;
  if (!m.Build) return names;
  const std::string dir = TemplatesDir(m);
  for (const Artifact& a : m.Build->Artifacts) {
    if (a.Kind == "archive" && a.URL.empty() && cleanFrom(a.From) == dir) names.push_back(a.Name);
  }
  return names;
}

}  // namespace vorl::sdk::catalogue
