#include "platform/text/byte_scan.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace vorl::platform::text {
namespace {

TEST(FindEitherByte, FindsTheFirstOfTwoBytesFromAPlace) {
  struct Case {
    std::string text;
    size_t from;
    size_t want;
  };
  const std::string longText = std::string(40, 'x') + "k" + std::string(20, 'x') + "$";
  for (const Case& c : std::vector<Case>{
           {"", 0, 0},
           {"abc", 0, 3},
           {"abc", 7, 3},
           {"$", 0, 0},
           {"a$k", 0, 1},
           {"a$k", 2, 2},
           {"a$k", 3, 3},
           // In the first wide step, on its last byte, on the next step's
           // first, and in the tail shorter than one step.
           {std::string(15, 'x') + "k", 0, 15},
           {std::string(16, 'x') + "$", 0, 16},
           {longText, 0, 40},
           {longText, 41, 61},
           {longText, 62, 62},
       }) {
    SCOPED_TRACE(c.text + " from " + std::to_string(c.from));
    EXPECT_EQ(FindEitherByte(c.text, c.from, '$', 'k'), c.want);
    EXPECT_EQ(FindEitherByteByteWise(c.text, c.from, '$', 'k'), c.want);
  }
}

// The wide and the byte-wise ways agree on random texts from every place,
// bytes above 0x7f and both sought bytes among them.
TEST(FindEitherByte, TheWideAndTheByteWiseWaysAgree) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> length(0, 80), pick(0, 40);
  for (int round = 0; round < 500; ++round) {
    std::string text(static_cast<size_t>(length(rng)), '\0');
    for (char& c : text) {
      const int r = pick(rng);
      c = r == 0 ? '$' : r == 1 ? '\xe9' : r == 2 ? 'k' : static_cast<char>('a' + r % 26);
    }
    for (size_t from = 0; from <= text.size() + 1; ++from) {
      ASSERT_EQ(FindEitherByte(text, from, '$', '\xe9'), FindEitherByteByteWise(text, from, '$', '\xe9'))
          << text << " from " << from;
      ASSERT_EQ(FindEitherByte(text, from, '$', 'k'), FindEitherByteByteWise(text, from, '$', 'k'))
          << text << " from " << from;
    }
  }
}

}  // namespace
}  // namespace vorl::platform::text
