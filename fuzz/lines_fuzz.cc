// The host channel's line reader over arbitrary bytes, with small buffer
// bounds so that growing, moving and the too-long refusal are all reached.
// The first two bytes pick the starting buffer and the bound; the rest is
// the input. Every line must come back as a plain split at "\n" gives it
// (one "\r" before the end dropped, the last line needing no end), and the
// first line of the bound's length or more must be refused.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <vector>

#include "platform/fmt/fmt.h"
#include "sdk/host/internal.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string_view> expectedLines(std::string_view in) {
  std::vector<std::string_view> lines;
  while (!in.empty()) {
    size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

// The raw length of each line, its "\r" included, for the bound.
std::vector<size_t> rawLengths(std::string_view in) {
  std::vector<size_t> lengths;
  while (!in.empty()) {
    size_t nl = in.find('\n');
    lengths.push_back(nl == std::string_view::npos ? in.size() : nl);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  }
  return lengths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t start = 1 + data[0] % 64;
  size_t max = start + data[1];
  std::string_view in(reinterpret_cast<const char*>(data + 2), size - 2);

  int fd = memfd_create("lines", 0);
  require(fd >= 0);
  for (size_t off = 0; off < in.size();) {
    ssize_t n = write(fd, in.data() + off, in.size() - off);
    require(n > 0);
    off += static_cast<size_t>(n);
  }
  require(lseek(fd, 0, SEEK_SET) == 0);

  std::vector<std::string_view> want = expectedLines(in);
  std::vector<size_t> raw = rawLengths(in);
  vorl::sdk::lineReader reader(fd, start, max);
  for (size_t i = 0;; ++i) {
    auto got = reader.Next();
    if (i < want.size() && raw[i] >= max) {
      // The line and its end do not fit the bound.
      require(!got && got.error().Text() == vorl::platform::fmt::Sprintf(
                                                "reading from the runtime: a line is longer than %d bytes", max));
      break;
    }
    require(got.has_value());
    if (i == want.size()) {
      require(!got->has_value());
      require(reader.Next().has_value());  // the end stays the end
      break;
    }
    require(got->has_value() && **got == want[i]);
  }
  close(fd);
  return 0;
}
