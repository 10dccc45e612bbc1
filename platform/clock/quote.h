// The quoting of the time library's own error texts: double quotes, with
// `"` and `\` escaped and every byte that is a control or not ASCII written
// as \xNN. It is plainer than the general Quote on purpose, so the messages
// come out byte for byte as the peers print them.
#pragma once

#include <string>
#include <string_view>

namespace vorl::platform::clock::internal {

inline std::string quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x80) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<char>(c);
  }
  out += '"';
  return out;
}

}  // namespace vorl::platform::clock::internal
