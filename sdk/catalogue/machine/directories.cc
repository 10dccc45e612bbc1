#include "sdk/catalogue/machine/directories.h"

#include "platform/fmt/fmt.h"
#include "platform/text/text.h"
#include "sdk/catalogue/document/resources.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {
namespace {

using platform::fmt::Sprintf;

std::string_view trimmed(std::string_view s) { return platform::fmt::TrimSpace(s); }

std::string_view withoutTrailingSlashes(std::string_view s) {
  while (s.ends_with('/')) s.remove_suffix(1);
  return s;
}

// Whether path is tree or lies beneath it.
bool within(std::string_view path, std::string_view tree) {
  return path == tree || (path.starts_with(tree) && path.size() > tree.size() && path[tree.size()] == '/');
}

// A text member's trimmed value; a member of another kind counts as empty.
std::string_view trimmedText(const json::Any& v) {
  return v.Kind() == json::Kind::String ? trimmed(v.AsString()) : std::string_view();
}

}  // namespace

std::string dataRoot(const Rendering& with) {
  std::string_view root = withoutTrailingSlashes(trimmed(with.DataRoot));
  return root.empty() ? std::string("/var/lib") : std::string(root);
}

bool placedOrAbsolute(std::string_view path) {
  if (path.starts_with('/')) return true;
  return path.starts_with("${dir:") && vocabulary().dirRef.Find(path).has_value();
}

Result<std::map<std::string, Placement, std::less<>>> Places(const Manifest& m, const std::vector<Layer>& layers) {
  const DirMap declared = directoriesOf(m);
  std::map<std::string, Placement, std::less<>> placed;
  for (const Layer& layer : layers) {
    auto places = layer.Placement.find("places");
    if (places == layer.Placement.end()) continue;
    const json::Any& setting = places->second;
    if (!setting.IsObject()) {
      return Fail(Sprintf("%s: %s is a { directory: path | { path, owner } } map, and %q set it to something else",
                          m.Module, "places", layer.From));
    }
    // Members come in bytewise key order.
    for (const json::AnyMember& entry : setting.Members()) {
      const std::string& id = entry.key;
      if (!declared.contains(id)) {
        return Fail(Sprintf(
            "%s places the directory %q, which it does not declare — the setting reaches nothing. It declares %s",
            m.Module, id, namesOfDirs(declared)));
      }
      Placement p;
      if (auto earlier = placed.find(id); earlier != placed.end()) p = earlier->second;
      std::string path = p.Path;
      const json::Any& body = entry.value;
      if (body.Kind() == json::Kind::String) {
        path = trimmed(body.AsString());
      } else if (body.IsObject()) {
        if (const json::Any* given = body.Find("path")) path = trimmedText(*given);
        if (const json::Any* owner = body.Find("owner")) {
          p.Owner = trimmedText(*owner);
          if (!vocabulary().ownerShape.FullMatch(p.Owner)) {
            return Fail(Sprintf("%s places %q with owner %v; an owner is uid:gid, numeric", m.Module, id, *owner));
          }
        }
      } else {
        return Fail(Sprintf("%s places %q with %v; a placement is a path, or { path, owner }", m.Module, id, body));
      }
      if (path.empty()) return Fail(Sprintf("%s places %q without a path", m.Module, id));
      if (!path.starts_with('/')) {
        return Fail(Sprintf("%s places %q at %q, which is not an absolute path", m.Module, id, path));
      }
      std::string cleaned = platform::text::CleanPath(path);
      if (std::string why = systemPath(cleaned); !why.empty()) {
        return Fail(
            Sprintf("%s places %q at %s: %s, and the node-engine creates and owns a placed directory as "
                    "root, with the owner the setting names — no placement is ever there (dalme/hq issue 339)",
                    m.Module, id, cleaned, why));
      }
      p.Path = std::move(cleaned);
      placed[id] = std::move(p);
    }
  }
  return placed;
}

DirMap dirsFor(const Manifest& m, const Rendering& with) {
  static const std::vector<Layer> none;
  auto found = with.Settings.find(m.Module);
  auto placements = Places(m, found == with.Settings.end() ? none : found->second);
  const std::string root = dataRoot(with);
  DirMap dirs;
  std::vector<std::pair<std::string, std::string_view>> setAside;
  for (const Values& r : m.Resources) {
    if (!isKind(r, "directory")) continue;
    std::string id = resourceID(r);
    if (placements) {
      if (auto placed = placements->find(id); placed != placements->end()) {
        dirs[id] = placed->second.Path;
        continue;
      }
    }
    const std::string_view path = textOf(r, "path");
    if (!path.empty()) {
      if (path.starts_with("${dir:")) {
        setAside.emplace_back(std::move(id), withoutTrailingSlashes(path));
      } else {
        dirs[id] = std::string(withoutTrailingSlashes(path));
      }
      continue;
    }
    const std::string_view place = textOf(r, "place");
    if (place == ".") {
      dirs[id] = root + "/" + m.Module;
    } else if (place == "vorl") {
      dirs[id] = root + "/vorl/" + m.Module;
    } else {
      dirs[id] = root + "/" + m.Module + "/" + id;
    }
  }
  for (auto& [id, path] : setAside) dirs[id] = dirFill(path, dirs, m.Module).Text;
  return dirs;
}

std::string systemPath(std::string_view path) {
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == ".ssh") {
      return std::string(path) + " is an account's .ssh, which holds its keys and who may log in as it";
    }
    start = end + 1;
  }
  for (const std::string& tree : vocabulary().systemTrees) {
    if (within(path, tree)) return std::string(path) + " is in " + tree + ", the machine's own or the vorl's state";
    if (path == "/" || within(tree, path)) {
      return std::string(path) + " holds " + tree + ", the machine's own or the vorl's state";
    }
  }
  for (const std::string& root : vocabulary().systemRoots) {
    if (path == root) return std::string(path) + " is the parent of every module's or every person's directories";
  }
  return {};
}

std::string enginePath(std::string_view given, std::string_view module) {
  const std::string path = platform::text::CleanPath(given);
  if (!path.starts_with('/')) return {};
  for (const std::string& root : vocabulary().protectedRoots) {
    if (path == root || path == "/" || within(root, path)) {
      return root + " is one of the machine's own directories, and owning it is owning everything in it";
    }
  }
  for (const std::string& tree : vocabulary().forbiddenBelow) {
    if (within(path, tree)) return "nothing is placed in " + tree;
  }
  if (module != "vorl-host") {
    for (const std::string& tree : vocabulary().engineTrees) {
      if (within(path, tree)) return tree + " is the node-engine's own, placed in by its own module alone";
    }
  }
  return {};
}

}  // namespace vorl::sdk::catalogue
