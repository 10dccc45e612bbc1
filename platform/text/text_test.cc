#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <string>

namespace vorl::platform::text {
namespace {

TEST(CleanPath, FollowsTheLexicalRules) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"/", "/"},
      {"/./", "/"},
      {"abc", "abc"},
      {"abc/", "abc"},
      {"/abc/", "/abc"},
      {"abc//def//ghi", "abc/def/ghi"},
      {"//abc//", "/abc"},
      {"abc/./def", "abc/def"},
      {"./abc", "abc"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"a/../..", ".."},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"/..", "/"},
      {"/../abc", "/abc"},
      {"../", ".."},
      {"../../a/..", "../.."},
      {"../a/../b", "../b"},
      {"abc/./../def", "def"},
      {"abc//./../def", "def"},
      {"abc/../../././../def", "../../def"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"..a/b", "..a/b"},
      {"a/.../b", "a/.../b"},
      {"files/app.conf", "files/app.conf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanPath(c.in), c.want) << '"' << c.in << '"';
    EXPECT_EQ(CleanPath(c.want), c.want) << "cleaning is idempotent: " << c.want;
  }
}

TEST(ParseIP, ReadsDottedV4AndV6TextForms) {
  struct Case {
    std::string in;
    bool v4;
  } accepted[] = {
      {"192.0.2.1", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"::ffff:192.0.2.1", true},
      {"::1", false},
      {"::", false},
      {"2001:db8::1", false},
      {"2001:DB8:0:0:8:800:200C:417A", false},
      {"fe80::1:2.3.4.5", false},
  };
  for (const auto& c : accepted) {
    auto ip = ParseIP(c.in);
    ASSERT_TRUE(ip.has_value()) << c.in;
    EXPECT_EQ(ip->Is4(), c.v4) << c.in;
  }
  // The same address read both ways is one value.
  EXPECT_EQ(ParseIP("192.0.2.1"), ParseIP("::ffff:c000:201"));
  EXPECT_EQ(ParseIP("2001:db8::1")->bytes[15], 1);

  using namespace std::string_literals;
  const std::string refused[] = {
      ""s,          "1.2.3",       "1.2.3.4.5",
      "01.2.3.4",   "256.1.1.1",   "1.2.3.4 ",
      " 1.2.3.4",   "1::2::3",     "fe80::1%eth0",
      "[::1]",      "::1:",        "localhost",
      "1.2.3.4:80", "1.2.3.4\0x"s, "1111:2222:3333:4444:5555:6666:7777:8888:9999:aaaa:bbbb:cccc"s};
  for (const std::string& bad : refused) {
    EXPECT_FALSE(ParseIP(bad).has_value()) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace vorl::platform::text
