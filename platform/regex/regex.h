// Regular expressions in RE2 syntax. A compiled Regex is immutable, cheap to
// copy (copies share one compiled program) and safe to match from many
// threads at once. Compile a fixed pattern once, as a function-local static.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace re2 {
class RE2;
}

namespace vorl::platform::regex {

// One match: groups[0] is the whole match and groups[i] the i-th
// parenthesised group. The views point into the searched text. A group that
// took no part in the match is a null view (data() == nullptr), which tells
// it apart from a group that matched the empty text.
struct Match {
  std::vector<std::string_view> groups;

  std::string_view operator[](size_t i) const { return groups[i]; }
  bool Matched(size_t i) const { return groups[i].data() != nullptr; }
};

class Regex {
 public:
  // Compiles `pattern`. A bad pattern's error reads as the peers word it:
  // "error parsing regexp: missing closing ): `(abc`".
  static Result<Regex> Compile(std::string_view pattern);
  // For a pattern fixed in the source, kept in a function-local static: a
  // bad one is a fault of the program, so it is written to standard error
  // and the program stops.
  static Regex MustCompile(std::string_view pattern);

  const std::string& Pattern() const;
  // The number of parenthesised groups.
  int Groups() const;

  // Whether the whole text matches.
  bool FullMatch(std::string_view text) const;
  // The leftmost match anywhere in the text.
  std::optional<Match> Find(std::string_view text) const;
  // Whether some part of text matches; finds no groups, so runs fastest.
  bool Contains(std::string_view text) const;
  // All non-overlapping matches, left to right. An empty match right where
  // the previous match ended is not counted, and the search steps over a
  // whole UTF-8 character after an empty match.
  std::vector<Match> FindAll(std::string_view text) const;
  // Replaces every non-overlapping match with `rewrite`, in which \0 is the
  // whole match, \1 to \9 the groups and \\ a backslash. A rewrite naming a
  // group the pattern lacks, or a backslash before anything else, is an error.
  Result<std::string> ReplaceAll(std::string_view text, std::string_view rewrite) const;

 private:
  explicit Regex(std::shared_ptr<const re2::RE2> re) : re_(std::move(re)) {}
  std::optional<Match> findFrom(std::string_view text, size_t start) const;

  std::shared_ptr<const re2::RE2> re_;
};

}  // namespace vorl::platform::regex
