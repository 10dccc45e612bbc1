/*
 * Replaces directory and access references in a text with the paths a map gives for their ids.
 * Both public fillers skip the regex when their prefix does not occur, and otherwise share one
 * routine that differs only in pattern and wording. An unknown id does not stop the filling: the
 * reference stays in the text, and the result carries an error listing the ids that are declared.
 */
#include "sdk/catalogue/document/references.h"

#include <algorithm>
#include <vector>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/document/resources.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {
namespace {

using platform::fmt::Sprintf;

std::string quotedChoice(const DirMap& ids) {
  std::vector<std::string> quoted;
  quoted.reserve(ids.size());
  for (const auto& [id, path] : ids) quoted.push_back(platform::fmt::Quote(id));
  // The map is already ordered by raw id, but quoting can escape characters and so change the
  // order; the list is sorted again by what the reader sees.
  std::sort(quoted.begin(), quoted.end());
  if (quoted.empty()) return "nothing";
  std::string out = quoted.front();
  for (size_t i = 1; i < quoted.size(); ++i) {
    out += i + 1 == quoted.size() ? " or " : ", ";
    out += quoted[i];
  }
  return out;
}

// Copies the text between matches and puts a path in place of each known reference: with a mapped
// to /srv, "${dir:a}/x" becomes "/srv/x". Inserted paths are not scanned again. With several
// unknown ids, the error names the last.
Filled fill(std::string_view s, const DirMap& from, std::string_view module, const platform::regex::Regex& ref,
            std::string_view word) {
  Filled out;
  out.Text.reserve(s.size());
  size_t done = 0;
  std::string_view unknown;
  bool missing = false;
  for (const auto& match : ref.FindAll(s)) {
    const std::string_view whole = match[0];
    // The match is a view into s, so the distance between the two data pointers is its offset.
    const size_t at = static_cast<size_t>(whole.data() - s.data());
    out.Text.append(s.substr(done, at - done));
    done = at + whole.size();
    auto found = from.find(match[1]);
    if (found == from.end()) {
      out.Text.append(whole);
      unknown = match[1];
      missing = true;
    } else {
      out.Text.append(found->second);
    }
  }
  out.Text.append(s.substr(done));
  if (missing) {
    out.Err =
        Error(Sprintf("%s says ${%s:%s}, and %s declares no %s %q. It declares %s", module,
                      word == "directory" ? "dir" : "access", unknown, module, word, unknown, quotedChoice(from)));
  }
  return out;
}

}  // namespace

Filled dirFill(std::string_view s, const DirMap& dirs, std::string_view module) {
  if (s.find("${dir:") == std::string_view::npos) return {std::string(s), std::nullopt};
  return fill(s, dirs, module, vocabulary().dirRef, "directory");
}

Filled accessFill(std::string_view s, const DirMap& accesses, std::string_view module) {
  if (s.find("${access:") == std::string_view::npos) return {std::string(s), std::nullopt};
  return fill(s, accesses, module, vocabulary().accessRef, "access");
}

// The paths stay empty because a manifest knows only the ids; repeated ids fall together into one
// entry.
DirMap directoriesOf(const Manifest& m) {
  DirMap ids;
  for (const Values& r : m.Resources) {
    if (isKind(r, "directory")) ids.emplace(resourceID(r), std::string());
  }
  return ids;
}

std::string namesOfDirs(const DirMap& dirs) { return quotedChoice(dirs); }
std::string namesOfAccessIDs(const DirMap& accesses) { return quotedChoice(accesses); }

}  // namespace vorl::sdk::catalogue
