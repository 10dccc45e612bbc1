#include <vector>

#include "sdk/host/internal.h"
#include "sdk/host/serve.h"

namespace vorl::sdk {
namespace {

// Splits at every "."; an empty text is one empty part.
std::vector<std::string_view> parts(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t dot = s.find('.');
    out.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

bool matchFrom(std::span<const std::string_view> pattern, size_t i, std::span<const std::string_view> key,
               size_t j) {
  for (;;) {
    if (i == pattern.size()) return j == key.size();
    if (pattern[i] == "#" || pattern[i] == "**") {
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
  auto p = parts(pattern);
  auto k = parts(key);
  return matchFrom(p, 0, k, 0);
}

bool subjectMatches(std::string_view pattern, std::string_view subject) {
  auto p = parts(pattern);
  auto s = parts(subject);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == ">") return i < s.size();
    if (i >= s.size()) return false;
    if (p[i] != "*" && p[i] != s[i]) return false;
  }
  return p.size() == s.size();
}

}  // namespace vorl::sdk
