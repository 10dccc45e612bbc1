/*
 * Checks the digests against fixed sums, the hexadecimal form against chosen bytes, and the random
 * functions by their shape, since their values cannot be predicted. FormatUUIDv4 takes its bytes
 * from the caller, so its output can be compared exactly, while NewUUIDv4 is only checked for
 * layout and repeats.
 */
#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace vorl::platform::crypto {
namespace {

TEST(Sha256, KnownSums) {
  struct Case {
    std::string in, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Bytes pass through untouched: a NUL and a non-UTF-8 byte.
      {std::string("a\0b\xff", 4), "a37cc3026aae4d519e0b19c298fa913b4dccfdf0658cbccbb7deaa0226d5acdb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sha256Hex(c.in), c.hex) << c.in.substr(0, 20);
    EXPECT_EQ(Sha256(c.in).size(), 32u);
    EXPECT_EQ(HexLower(Sha256(c.in)), c.hex);
  }
}

TEST(HexLower, TwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(HexLower(""), "");
  // The explicit length matters: built from the bare literal, the string would end at its leading
  // NUL.
  EXPECT_EQ(HexLower(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
}

TEST(RandomBytes, GivesTheCountAskedForAndDiffersBetweenCalls) {
  EXPECT_EQ(RandomBytes(0).value(), "");
  auto a = RandomBytes(32), b = RandomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
}

TEST(UUIDv4, LayoutVersionAndVariant) {
  std::array<uint8_t, 16> ones;
  ones.fill(0xff);
  EXPECT_EQ(FormatUUIDv4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(FormatUUIDv4({}), "00000000-0000-4000-8000-000000000000");
  // Only two bytes change: 0xcd at index 6 becomes 0x4d, and 0x01 at index 8 becomes 0x81.
  EXPECT_EQ(
      FormatUUIDv4({0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}),
      "01234567-89ab-4def-8123-456789abcdef");

  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = NewUUIDv4();
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(id->size(), 36u);
    for (size_t at : {8, 13, 18, 23}) EXPECT_EQ((*id)[at], '-') << *id;
    EXPECT_EQ((*id)[14], '4') << *id;
    // The top two bits of this digit are fixed at 10, which leaves 1000 to 1011, that is 8, 9, a
    // or b.
    EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos) << *id;
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef-"), std::string::npos) << *id;
    seen.insert(*id);
  }
  // The set drops duplicates, so a smaller size would mean that an id came up twice.
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace vorl::platform::crypto
