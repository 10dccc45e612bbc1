/*
 * Checks the text helpers against tables of inputs and expected results: UTF-8 validity, cutting
 * and splitting, path cleaning, and IP and URL parsing. Each test loops over its table and prints
 * the input with a failure, so a broken row can be told from its neighbours. EXPECT lets the
 * remaining rows run, while ASSERT stops a test where the next lines depend on the result.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/text/utf8.h"

namespace vorl::platform::text {
namespace {

// firstBad is where the faulty sequence starts, not the byte that breaks it: "\xE2\x82x" gives 0
// although the x sits at 2.
TEST(Utf8, ValidityFollowsTheStrictRules) {
  struct Case {
    std::string in;
    size_t firstBad;  // npos: valid throughout
  } cases[] = {
      {"", std::string::npos},
      {"plain ascii\x7f", std::string::npos},
      {"\xC3\xA9t\xC3\xA9", std::string::npos},  // é
      {"\xE2\x82\xAC", std::string::npos},       // €
      {"\xF0\x9F\x98\x80", std::string::npos},   // U+1F600
      {"\xF4\x8F\xBF\xBF", std::string::npos},   // U+10FFFF
      {"\xED\x9F\xBF", std::string::npos},       // U+D7FF, just below the surrogates
      {"ab\x80", 2},                             // a lone continuation byte
      {"\xC0\x80", 0},                           // overlong NUL
      {"\xC1\xBF", 0},                           // overlong
      {"\xE0\x9F\xBF", 0},                       // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", 0},                   // overlong four-byte form
      {"x\xED\xA0\x80", 1},                      // a surrogate
      {"\xF4\x90\x80\x80", 0},                   // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
      {"\xE2\x82", 0},   // cut short by the end
      {"\xE2\x82x", 0},  // cut short by another byte
      {"ok\xF0\x9F\x98", 2},
  };
  for (const Case& c : cases) {
    // FirstInvalidUtf8 answers with the text's size when nothing is wrong, so npos in the table is
    // turned into that size.
    size_t want = c.firstBad == std::string::npos ? c.in.size() : c.firstBad;
    EXPECT_EQ(FirstInvalidUtf8(c.in), want) << c.in;
    EXPECT_EQ(ValidUtf8(c.in), c.firstBad == std::string::npos) << c.in;
  }
  // The index counts bytes: 1 is where the four-byte sequence starts, and 2 is inside it, where no
  // sequence starts, so the width is 0. Split depends on that 0 to step over a bad byte alone.
  EXPECT_EQ(Utf8Width("a\xF0\x9F\x98\x80", 1), 4u);
  EXPECT_EQ(Utf8Width("a\xF0\x9F\x98\x80", 2), 0u);
  EXPECT_EQ(Utf8Width("a", 1), 0u) << "past the end";
}

// Cut stops at the first separator, so "k=>v=>w" keeps "v=>w" whole. Split keeps empty parts, the
// one after a trailing separator too: "a::b::" ends in "".
TEST(CutAndSplit, WorkLikeTheirGoNamesakes) {
  struct CutCase {
    std::string s, sep, before, after;
    bool found;
  } cuts[] = {
      {"node.module", ".", "node", "module", true},
      {"a.b.c", ".", "a", "b.c", true},
      {".a", ".", "", "a", true},
      {"a.", ".", "a", "", true},
      {"plain", ".", "plain", "", false},
      {"", ".", "", "", false},
      {"k=>v=>w", "=>", "k", "v=>w", true},
  };
  for (const CutCase& c : cuts) {
    // The views in got point into c.s, which the table keeps alive.
    Cutting got = Cut(c.s, c.sep);
    EXPECT_EQ(got.before, c.before) << c.s;
    EXPECT_EQ(got.after, c.after) << c.s;
    EXPECT_EQ(got.found, c.found) << c.s;
  }
  using Parts = std::vector<std::string_view>;
  struct SplitCase {
    std::string s, sep;
    Parts want;
  } splits[] = {
      {"a.b.c", ".", {"a", "b", "c"}},
      {"a..b", ".", {"a", "", "b"}},
      {".", ".", {"", ""}},
      {"", ".", {""}},
      {"abc", ".", {"abc"}},
      {"a::b::", "::", {"a", "b", ""}},
      {"a\xC3\xA9\xFF", "", {"a", "\xC3\xA9", "\xFF"}},
      {"", "", {}},
  };
  // The parts are compared by their bytes, so it doesn't matter that want points at other storage
  // than c.s.
  for (const SplitCase& c : splits) EXPECT_EQ(Split(c.s, c.sep), c.want) << c.s;
}

// In "abc/../../././../def" the first ".." removes abc, the other two find nothing left to remove
// and stay, and the result is "../../def". Only an element that is exactly "." or ".." is special,
// so "..a" and "..." are kept as names.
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
    // This must be an ASSERT, as the next line reads through the optional.
    ASSERT_TRUE(ip.has_value()) << c.in;
    EXPECT_EQ(ip->Is4(), c.v4) << c.in;
  }
  // The same address read both ways is one value.
  EXPECT_EQ(ParseIP("192.0.2.1"), ParseIP("::ffff:c000:201"));
  // The last group lands in the last byte, so the bytes are in network order.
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

// The scheme is lower-cased but the host keeps its case, so "Files.Org" comes back as written. A
// missing authority or an empty host still parses, with host empty. An escape such as %41 is
// accepted in the path and refused in the host.
TEST(ParseURL, ReadsTheSchemeAndTheBareHost) {
  struct Case {
    std::string_view url;
    bool parses;
    std::string_view scheme, host;
  };
  const Case cases[] = {
      {"https://files.example.org/a/b.tar.gz", true, "https", "files.example.org"},
      {"HTTPS://Files.Org:8443/x?y#z", true, "https", "Files.Org"},
      {"https://user:pw@host.org/x", true, "https", "host.org"},
      {"https://[2001:db8::1]:443/x", true, "https", "2001:db8::1"},
      {"https://1.2.3.4/f", true, "https", "1.2.3.4"},
      {"http://x.org/f", true, "http", "x.org"},
      {"https:relative/path", true, "https", ""},
      {"https:///no-host", true, "https", ""},
      {"no-scheme.org/f", false, "", ""},
      {"://x.org", false, "", ""},
      {"1https://x.org", false, "", ""},
      {"https://x.org:80a/", false, "", ""},
      {"https://[1.2.3.4]/", false, "", ""},
      {"https://[::1/", false, "", ""},
      {"https://x y.org/", false, "", ""},
      {"https://x.org/\x01", false, "", ""},
      {"https://x.org/%zz", false, "", ""},
      {"https://x.org/%4", false, "", ""},
      {"https://x.org/%41", true, "https", "x.org"},
      {"https://x%41.org/", false, "", ""},
  };
  for (const Case& c : cases) {
    std::optional<URL> url = ParseURL(c.url);
    ASSERT_EQ(url.has_value(), c.parses) << c.url;
    // A URL refused as expected has no fields to compare.
    if (!url) continue;
    EXPECT_EQ(url->scheme, c.scheme) << c.url;
    EXPECT_EQ(url->host, c.host) << c.url;
  }
}

}  // namespace
}  // namespace vorl::platform::text
