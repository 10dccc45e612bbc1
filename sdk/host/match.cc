/*
 * Matches dot-separated names against two kinds of wildcard pattern by splitting both sides into
 * parts: topic matching backtracks over wildcards that may stand anywhere, while subject matching
 * needs a single pass.
 */
#include <vector>

#include "platform/text/text.h"
#include "sdk/host/internal.h"
#include "sdk/host/serve.h"

namespace vorl::sdk {
namespace {}  // namespace

bool matchFrom(std::span<const std::string_view> pattern, size_t i, std::span<const std::string_view> key, size_t j) {
  for (;;) {
    if (i == pattern.size()) return j == key.size();
    if (pattern[i] == "#" || pattern[i] == "**") {
      // Tries the rest of the pattern after skipping no part, then one, and so on: "a.**.z"
      // against "a.b.c.z" succeeds at k = 3.
      for (size_t k = j; k <= key.size(); ++k) {
        if (matchFrom(pattern, i + 1, key, k)) return true;
      }
      return false;
    }
    if (j == key.size()) return false;
    if (pattern[i] != "*" && pattern[i] != key[j]) return false;
    ++i;
    ++j;
  }
}

bool TopicMatches(std::string_view pattern, std::string_view key) {
  auto p = platform::text::Split(pattern, ".");
  auto k = platform::text::Split(key, ".");
  return matchFrom(p, 0, k, 0);
}

bool subjectMatches(std::string_view pattern, std::string_view subject) {
  auto p = platform::text::Split(pattern, ".");
  auto s = platform::text::Split(subject, ".");
  for (size_t i = 0; i < p.size(); ++i) {
    // ">" needs at least one part left and settles the match; pattern parts after it are not
    // looked at.
    if (p[i] == ">") return i < s.size();
    if (i >= s.size()) return false;
    if (p[i] != "*" && p[i] != s[i]) return false;
  }
  return p.size() == s.size();
}

}  // namespace vorl::sdk
