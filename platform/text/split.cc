/*
 * Cuts and splits text into views of the input, which must outlive them.
 */
#include "platform/text/text.h"
#include "platform/text/utf8.h"

namespace vorl::platform::text {

Cutting Cut(std::string_view s, std::string_view sep) {
  size_t at = s.find(sep);
  if (at == std::string_view::npos) return {s, {}, false};
  return {s.substr(0, at), s.substr(at + sep.size()), true};
}

std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> parts;
  if (sep.empty()) {
    for (size_t i = 0; i < s.size();) {
      size_t w = Utf8Width(s, i);
      // An invalid byte has width 0; without this step the loop would never end.
      if (w == 0) w = 1;
      parts.push_back(s.substr(i, w));
      i += w;
    }
    return parts;
  }
  for (;;) {
    size_t at = s.find(sep);
    // When no separator is left, at is npos and substr takes the whole rest.
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + sep.size());
  }
}

}  // namespace vorl::platform::text
