// UTF-8 validity, the one rule every layer reads text by: overlong forms,
// surrogates and code points above U+10FFFF are invalid, and a sequence cut
// short by the end of the text is invalid.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorl::platform::text {

// The width (1 to 4) of the valid UTF-8 sequence at q, where q < e, or 0
// when the byte at q begins none.
inline size_t Utf8Width(const char* q, const char* e) {
  auto b = [&](int i) { return static_cast<unsigned char>(q[i]); };
  auto cont = [&](int i) { return (b(i) & 0xC0) == 0x80; };
  unsigned c0 = b(0);
  if (c0 < 0x80) return 1;
  if (c0 < 0xC2) return 0;
  if (c0 < 0xE0) return e - q >= 2 && cont(1) ? 2 : 0;
  if (c0 < 0xF0) {
    if (e - q < 3 || !cont(1) || !cont(2)) return 0;
    if (c0 == 0xE0 && b(1) < 0xA0) return 0;
    if (c0 == 0xED && b(1) > 0x9F) return 0;
    return 3;
  }
  if (c0 < 0xF5) {
    if (e - q < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c0 == 0xF0 && b(1) < 0x90) return 0;
    if (c0 == 0xF4 && b(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// The same for the sequence at s[at]; 0 also when at is past the end.
inline size_t Utf8Width(std::string_view s, size_t at) {
  return at < s.size() ? Utf8Width(s.data() + at, s.data() + s.size()) : 0;
}

// The offset of the first byte of s that begins no valid sequence, or
// s.size() when s is valid UTF-8 throughout.
inline size_t FirstInvalidUtf8(std::string_view s) {
  const char* p = s.data();
  const char* e = p + s.size();
  while (p < e) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    size_t w = Utf8Width(p, e);
    if (w == 0) break;
    p += w;
  }
  return static_cast<size_t>(p - s.data());
}

inline bool ValidUtf8(std::string_view s) { return FirstInvalidUtf8(s) == s.size(); }

}  // namespace vorl::platform::text
