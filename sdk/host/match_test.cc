/*
 * Tables of pattern, key and expected verdict, checked against the two matching functions
 * directly, without a host.
 */
#include <gtest/gtest.h>

#include "sdk/host/internal.h"
#include "sdk/host/serve.h"

namespace vorl::sdk {
namespace {

struct MatchCase {
  std::string pattern, key;
  bool want;
};

TEST(MatchTest, TopicPatterns) {
  // "#" and "**" accept no part at all, so "a.#" takes "a" and "a.**.z" takes "a.z"; "*" stands
  // for exactly one, so "a.*" refuses both "a" and "a.b.c".
  for (const MatchCase& c : std::vector<MatchCase>{
           {"a.#", "a", true},
           {"a.#", "a.b", true},
           {"a.#", "a.b.c", true},
           {"a.#", "b", false},
           {"a.*", "a.b", true},
           {"a.*", "a", false},
           {"a.*", "a.b.c", false},
           {"a.**.z", "a.z", true},
           {"a.**.z", "a.b.c.z", true},
           {"a.**.z", "a.b.c", false},
           {"#", "", true},
           {"#", "x.y", true},
           {"a.b", "a.b", true},
           {"a.b", "a.bc", false},
           {"", "", true},
           {"", "a", false},
           {"*", "", true},
       }) {
    EXPECT_EQ(TopicMatches(c.pattern, c.key), c.want) << c.pattern << " against " << c.key;
  }
}

TEST(MatchTest, SubjectPatterns) {
  // Unlike "#", ">" needs a part to stand for, so "x.>" refuses "x"; in "x.>.ignored" the last
  // part plays no role.
  for (const MatchCase& c : std::vector<MatchCase>{
           {"x.>", "x.a", true},
           {"x.>", "x.a.b", true},
           {"x.>", "x", false},
           {"x.*", "x.a", true},
           {"x.*", "x.a.b", false},
           {"x.*", "x", false},
           {"x.y", "x.y", true},
           {"x.y", "x.z", false},
           {">", "a", true},
           {"x.>.ignored", "x.a", true},
       }) {
    EXPECT_EQ(subjectMatches(c.pattern, c.key), c.want) << c.pattern << " against " << c.key;
  }
}

}  // namespace
}  // namespace vorl::sdk
