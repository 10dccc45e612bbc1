// The texts the build checks read from outside: a URL parsed and its host
// judged as a public name. Neither may crash, and what they give must hold
// together: a parsed URL's scheme is lower-case, its host holds no
// brackets, and a host is judged the same in any case and with or without
// one trailing dot.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/text.h"
#include "sdk/catalogue/machine/build.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = vorl::platform::text::ParseURL(text)) {
    for (char c : url->scheme) require(!(c >= 'A' && c <= 'Z'));
    require(url->host.find_first_of("[]") == std::string::npos);
  }
  const std::string said = vorl::sdk::catalogue::notAPublicHost(text);
  if (!text.ends_with('.')) require(vorl::sdk::catalogue::notAPublicHost(upper(text) + ".") == said);
  return 0;
}
