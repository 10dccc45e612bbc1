#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fmt/fmt.h"
#include "sdk/host/internal.h"

namespace vorl::sdk {

lineReader::lineReader(int fd, size_t start, size_t max) : fd_(fd), max_(max), buf_(start) {}

Result<std::optional<std::string_view>> lineReader::Next() {
  for (;;) {
    if (end_ > start_) {
      const char* from = buf_.data() + start_;
      if (const void* nl = std::memchr(from + scanned_, '\n', end_ - start_ - scanned_)) {
        size_t len = static_cast<const char*>(nl) - from;
        start_ += len + 1;
        scanned_ = 0;
        return std::optional<std::string_view>(dropCR(std::string_view(from, len)));
      }
      scanned_ = end_ - start_;
      if (eof_) {
        // The last line needs no line end.
        std::string_view line(from, end_ - start_);
        start_ = end_;
        scanned_ = 0;
        return std::optional<std::string_view>(dropCR(line));
      }
    }
    if (eof_) return std::optional<std::string_view>();

    // Room for more: move what is left to the front, then grow a full buffer
    // up to the bound. A line that fills the bound without its line end is
    // too long.
    if (start_ > 0) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    if (end_ == buf_.size()) {
      if (buf_.size() >= max_) {
        return Fail(platform::fmt::Sprintf("reading from the runtime: a line is longer than %d bytes", max_));
      }
      buf_.resize(std::min(buf_.size() * 2, max_));
    }
    ssize_t n;
    do {
      n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(platform::fmt::Sprintf("reading from the runtime: %s", std::strerror(errno)));
    if (n == 0) eof_ = true;
    end_ += static_cast<size_t>(n);
  }
}

std::string_view lineReader::dropCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace vorl::sdk
