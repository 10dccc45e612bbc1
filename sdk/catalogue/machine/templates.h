// The module's files filled from template files of its own: the templates
// directory, each resource's template and the archives that pack them.
#pragma once

#include <string>
#include <string_view>

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// Whether some resource has a "template" member (whatever its value, null
// included) or some item names a template.
bool Templated(const Manifest& m);

// The manifest's templates directory as written, "files" when it names none.
std::string TemplatesDir(const Manifest& m);

// The one problem of the templates directory the manifest names, or empty.
std::string templatesDirProblem(const Manifest& m, bool templated);

// What a resource says of its template.
struct TemplateOf {
  // The template's path as written; empty when it is no text.
  std::string name;
  // Whether the resource has a "template" member at all.
  bool has = false;
  // What is wrong with it; empty when nothing is.
  std::string problem;
};
TemplateOf templateOf(std::string_view module, std::string_view dir, const Values& resource);

// The names of the archive artifacts that pack the templates directory, in
// declared order: no url, and a from that is the directory once cleaned.
Texts templatesArtifacts(const Manifest& m);

// An artifact's from read as a directory: trimmed, then cleaned.
std::string cleanFrom(std::string_view from);

}  // namespace vorl::sdk::catalogue
