// Unicode classes and UTF-8 decoding with Go's semantics.
#include <unicode/uchar.h>

#include "platform/fmt/fmt.h"
#include "platform/text/utf8.h"

namespace vorl::platform::fmt {

// The width is at least 1 even for invalid input, so loops that step by it always advance. Each
// case strips the length marker from the lead byte and joins six bits from each following byte: E2
// 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
Rune DecodeRune(std::string_view s, size_t at) {
  size_t w = text::Utf8Width(s, at);
  if (w == 0) return {0xFFFD, 1};
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
  // signed.
  auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[at + i])); };
  switch (w) {
    case 1: return {b(0), 1};
    case 2: return {((b(0) & 0x1F) << 6) | (b(1) & 0x3F), 2};
    case 3: return {((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F), 3};
    default: return {((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F), 4};
  }
}

void AppendUtf8(std::string& out, char32_t r) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so they are written as U+FFFD, the
  // bytes EF BF BD.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += DecodeRune(s, i).width) ++n;
  return n;
}

bool IsPrint(char32_t r) {
  // Must come before the category switch: U+0020 is a space separator, which falls to the default
  // along with U+00A0.
  if (r == U' ') return true;
  if (r > 0x10FFFF) return false;
  switch (u_charType(static_cast<UChar32>(r))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL: return true;
    default: return false;
  }
}

// The range in the default ends at U+200A, which leaves out the zero-width space U+200B.
bool IsSpace(char32_t r) {
  switch (r) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return r >= 0x2000 && r <= 0x200A;
  }
}

// Returns a view into s, so the caller's bytes must outlive the result.
std::string_view TrimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    Rune r = DecodeRune(s, begin);
    if (!IsSpace(r.value)) break;
    begin += r.width;
  }
  // Scans forward because a final 0x85 or 0xA0 may be the tail of a longer sequence. The end moves
  // only past non-space code points: for " x y " it goes 1, 2, 4, giving "x y". If all is white
  // space it stays at begin and the result is empty.
  size_t end = begin;
  for (size_t i = begin; i < s.size();) {
    Rune r = DecodeRune(s, i);
    i += r.width;
    if (!IsSpace(r.value)) end = i;
  }
  return s.substr(begin, end - begin);
}

}  // namespace vorl::platform::fmt
