#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

#include "platform/text/text.h"

namespace vorl::platform::text {

bool IP::Is4() const {
  static constexpr uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::equal(std::begin(kPrefix), std::end(kPrefix), bytes.begin());
}

std::optional<IP> ParseIP(std::string_view text) {
  // The longest IPv6 text form is 45 bytes; a NUL inside would end the
  // C string early and let the rest through unread.
  if (text.size() > 45 || text.find('\0') != std::string_view::npos) return std::nullopt;
  char buf[46];
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';

  IP ip;
  uint8_t v4[4];
  if (inet_pton(AF_INET, buf, v4) == 1) {
    ip.bytes[10] = ip.bytes[11] = 0xff;
    std::copy(std::begin(v4), std::end(v4), ip.bytes.begin() + 12);
    return ip;
  }
  if (inet_pton(AF_INET6, buf, ip.bytes.data()) == 1) return ip;
  return std::nullopt;
}

}  // namespace vorl::platform::text
