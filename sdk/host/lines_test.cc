#include <unistd.h>

#include <gtest/gtest.h>

#include "sdk/host/internal.h"

namespace vorl::sdk {
namespace {

// What a reader with a 4-byte start and an 8-byte bound makes of an input:
// its lines, and whether it ended in an error.
struct LinesCase {
  std::string input;
  std::vector<std::string> lines;
  bool fails = false;
};

TEST(LineReaderTest, LineEndsAndTheBound) {
  for (const LinesCase& c : std::vector<LinesCase>{
           {"ab\ncd", {"ab", "cd"}},
           {"ab\r\ncd\r\n", {"ab", "cd"}},
           {"ab\ncd\r", {"ab", "cd"}},
           {"\n\n", {"", ""}},
           {"a\rb\n", {"a\rb"}},
           {"", {}},
           {"1234567\nab", {"1234567", "ab"}},  // 8 bytes with its end: fits
           {"123456\r\n", {"123456"}},
           {"1234567", {"1234567"}},  // the last line, no end
           {"12345678\n", {}, true},  // 9 with its end
           {"12345678", {}, true},    // fills the bound without an end
           {"ab\n12345678\ncd", {"ab"}, true},
       }) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    ::close(fds[1]);
    lineReader r(fds[0], 4, 8);
    std::vector<std::string> got;
    bool failed = false;
    for (;;) {
      auto line = r.Next();
      if (!line) {
        failed = true;
        EXPECT_EQ(line.error().Text(), "reading from the runtime: a line is longer than 8 bytes");
        break;
      }
      if (!*line) break;
      got.emplace_back(**line);
    }
    ::close(fds[0]);
    EXPECT_EQ(got, c.lines) << testing::PrintToString(c.input);
    EXPECT_EQ(failed, c.fails) << testing::PrintToString(c.input);
  }
}

}  // namespace
}  // namespace vorl::sdk
