/*
 * Checks what Regex promises: the wording of compile errors, whole-text and leftmost matching, the
 * walk over successive matches, rewriting, and the lifetime of a compiled pattern. Patterns
 * expected to be good usually go through mustCompile, which records the error text when one is
 * refused, and FindAll results go through texts so that they compare as plain strings. The tests
 * share no state, so their order does not matter.
 */
#include "platform/regex/regex.h"

#include <gtest/gtest.h>
#include <string>

namespace vorl::platform::regex {
namespace {

Regex mustCompile(std::string_view pattern) {
  auto re = Regex::Compile(pattern);
  EXPECT_TRUE(re.has_value()) << pattern << ": " << (re ? "" : re.error().Text());
  return std::move(re).value();
}

// The texts of what each match covered, whole match first.
std::vector<std::vector<std::string>> texts(const std::vector<Match>& matches) {
  std::vector<std::vector<std::string>> out;
  for (const auto& m : matches) {
    std::vector<std::string> groups;
    for (size_t i = 0; i < m.groups.size(); ++i) groups.push_back(m.Matched(i) ? std::string(m[i]) : "<none>");
    out.push_back(groups);
  }
  return out;
}

TEST(Regex, BadPatternsAreWordedAsThePeersWordThem) {
  // The literals holding \xff are split before the b because a hex escape takes every hex digit
  // that follows, and b is one.
  struct Case {
    std::string pattern, want;
  } cases[] = {
      {"(abc", "error parsing regexp: missing closing ): `(abc`"},
      {"a)b", "error parsing regexp: unexpected ): `a)b`"},
      {"a**", "error parsing regexp: invalid nested repetition operator: `**`"},
      {"x{1001}", "error parsing regexp: invalid repeat count: `{1001}`"},
      {"\\8", "error parsing regexp: invalid escape sequence: `\\8`"},
      {"[a", "error parsing regexp: missing closing ]: `[a`"},
      {"[z-a]", "error parsing regexp: invalid character class range: `z-a`"},
      {"a\\", "error parsing regexp: trailing backslash at end of expression: ``"},
      {"*", "error parsing regexp: missing argument to repetition operator: `*`"},
      {"(?<n>a)", "error parsing regexp: invalid or unsupported Perl syntax: `(?<`"},
      {"a\xff"
       "b",
       "error parsing regexp: invalid UTF-8: `\xff"
       "b`"},
  };
  for (const auto& c : cases) {
    auto re = Regex::Compile(c.pattern);
    ASSERT_FALSE(re.has_value()) << c.pattern;
    EXPECT_EQ(re.error().Text(), c.want);
  }
  // Too large to compile: the whole pattern is shown.
  std::string huge(2'000'000, 'a');
  auto re = Regex::Compile(huge);
  ASSERT_FALSE(re.has_value());
  EXPECT_EQ(re.error().Text(), "error parsing regexp: expression too large: `" + huge + "`");
}

TEST(Regex, FullMatchCoversTheWholeText) {
  Regex re = mustCompile("a|ab");
  EXPECT_TRUE(re.FullMatch("ab"));  // not just the first alternative
  EXPECT_TRUE(re.FullMatch("a"));
  EXPECT_FALSE(re.FullMatch("abc"));
  EXPECT_FALSE(re.FullMatch("xab"));
  // $ is the end of the text only, not before a final newline.
  EXPECT_FALSE(mustCompile("^[a-z]+$").FullMatch("abc\n"));
  EXPECT_TRUE(mustCompile("x*").FullMatch(""));
  // A default string_view has a null data pointer, unlike "", and has to count as empty text all
  // the same.
  EXPECT_TRUE(mustCompile("x*").FullMatch(std::string_view()));
  EXPECT_TRUE(mustCompile("(?i)hello").FullMatch("HeLLo"));
}

// For a* on "baaac" the matches are "" at 0, "aaa" at 1 to 4 and "" at 5; the empty one at 4 is
// left out because "aaa" ended there.
TEST(Regex, FindAllGivesNonOverlappingMatchesLeftToRight) {
  using Texts = std::vector<std::vector<std::string>>;
  // Group 2 sits inside an optional part: ${a} skips that part, while ${bc:} enters it and matches
  // nothing.
  Regex ref = mustCompile(R"(\$\{([a-z]+)(?::([a-z]*))?\})");
  EXPECT_EQ(texts(ref.FindAll("x ${a} y ${bc:} ${d:e}")),
            (Texts{{"${a}", "a", "<none>"}, {"${bc:}", "bc", ""}, {"${d:e}", "d", "e"}}));
  EXPECT_TRUE(ref.FindAll("no references").empty());

  // Empty matches: none right after a match, and never inside a character.
  EXPECT_EQ(texts(mustCompile("a*").FindAll("baaac")), (Texts{{""}, {"aaa"}, {""}}));
  // The text is one character of two bytes, so the empty matches lie at offsets 0 and 2, and none
  // at 1.
  auto inE = mustCompile("x*").FindAll("\xc3\xa9");
  ASSERT_EQ(inE.size(), 2u);
  EXPECT_EQ(inE[1][0].data() - inE[0][0].data(), 2);
  EXPECT_EQ(mustCompile("x*").FindAll("").size(), 1u);

  // ^ anchors to the text's start, not to where the search resumed.
  EXPECT_EQ(mustCompile("^a").FindAll("aaa").size(), 1u);
  // The w in "awe" has a letter before it, so \b must fail there. A search that resumed on a
  // cut-off text would lose that letter and find "we".
  EXPECT_EQ(texts(mustCompile(R"(\bw\w*)").FindAll("wow, awe with")), (Texts{{"wow"}, {"with"}}));
}

TEST(Regex, FindGivesTheLeftmostMatch) {
  Regex re = mustCompile(R"re((?i)Publish to "(\S+)")re");
  auto m = re.Find(R"(nats: Permissions Violation for PUBLISH TO "vorl.mod.x.event.put" on connection)");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->groups[1], "vorl.mod.x.event.put");
  EXPECT_FALSE(re.Find("nothing here").has_value());
  EXPECT_TRUE(re.Contains(R"(x publish to "a" y)"));
  // \S+ takes at least one character, and once it takes the second quote none is left to close the
  // match.
  EXPECT_FALSE(re.Contains(R"(publish to "")"));
  EXPECT_FALSE(re.Contains(std::string_view()));
  EXPECT_EQ(re.Groups(), 1);
  EXPECT_EQ(re.Pattern(), R"re((?i)Publish to "(\S+)")re");
}

TEST(Regex, ReplaceAllRewritesEveryMatch) {
  // Only the backslash is special in a rewrite, so ${setting:\1} keeps its dollar and braces. In
  // the third case each "ab" becomes b, a, ab and one backslash.
  struct Case {
    std::string pattern, text, rewrite, want;
  } cases[] = {
      {R"(\$\{([a-z]+)\})", "a ${x} b ${yz}", R"(${setting:\1})", "a ${setting:x} b ${setting:yz}"},
      {"o", "foo", "0", "f00"},
      {"(a)(b)", "abab", R"(\2\1\0\\)", "baab\\baab\\"},
      {"x*", "abc", "-", "-a-b-c-"},
      {"x*", "\xc3\xa9", "-", "-\xc3\xa9-"},
      {"z", "abc", "-", "abc"},
      {"a", "", "-", ""},
  };
  for (const auto& c : cases) {
    auto got = mustCompile(c.pattern).ReplaceAll(c.text, c.rewrite);
    ASSERT_TRUE(got.has_value()) << c.pattern << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.pattern << " on " << c.text;
  }
  // A rewrite that names a group the pattern lacks fails instead of leaving
  // the text silently unchanged.
  auto bad = mustCompile("(a)").ReplaceAll("aaa", R"(\2)");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().Text().find("\\2"), std::string::npos) << bad.error().Text();
  EXPECT_FALSE(mustCompile("a").ReplaceAll("a", R"(\x)").has_value());
}

TEST(Regex, MustCompileStopsOnABadFixedPattern) {
  static const Regex digits = Regex::MustCompile("[0-9]+");
  EXPECT_TRUE(digits.FullMatch("42"));
  // EXPECT_DEATH runs the statement in a child process and matches its standard error against a
  // regular expression, hence the escaped parentheses.
  EXPECT_DEATH(Regex::MustCompile("(abc"), "regex: error parsing regexp: missing closing \\): `\\(abc`");
}

TEST(Regex, CopiesShareTheCompiledPattern) {
  // An optional, because Regex has no default constructor and the copy has to outlive the original
  // declared in the inner block.
  std::optional<Regex> copy;
  {
    Regex re = mustCompile("[0-9]+");
    copy = re;
  }
  EXPECT_TRUE(copy->FullMatch("123"));
}

}  // namespace
}  // namespace vorl::platform::regex
