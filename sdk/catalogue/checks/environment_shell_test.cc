/*
 * Pins down the exact sentences, and their order, that the environment and shell checks return,
 * along with the literal-value test beneath them and the mapping from a shell target to the node
 * module that places it. Manifests are parsed from inline JSON and whole lists are compared, so an
 * extra, missing or reordered sentence fails as surely as a wrong word. The last test ties these
 * checks to the list of provisional families, which must no longer name them.
 */
#include <gtest/gtest.h>

#include "sdk/catalogue/checks/families.h"
#include "sdk/catalogue/machine/environment.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// Ends each sentence about a value that is not literal. It is wrapped in std::string where it is
// used, because a string literal and a string_view cannot be joined with +.
constexpr std::string_view kRule =
    "a value is literal, so a POSIX shell and the service manager read it alike, and names the machine only through "
    "the vorl's own ${machine:…} facts (dalme/hq ADR 0203)";

// An empty reason means the value is literal. The reasons have a precedence: a\b" holds both a
// backslash and a quote and is reported for the quote.
TEST(LiteralProblem, NamesTheFirstReason) {
  const struct {
    std::string_view value, why;
  } cases[] = {
      {"${machine:hostname}.local", ""},
      {"plain", ""},
      {"$HOME", "holds a $ that is not one of the machine's ${machine:…} facts"},
      {"${HOME}", "holds a $ that is not one of the machine's ${machine:…} facts"},
      {"${machine:Host}", "holds a $ that is not one of the machine's ${machine:…} facts"},
      {"${machine:a}$", "holds a $ that is not one of the machine's ${machine:…} facts"},
      {"it's", "holds a quote"},
      {"a\\b\"", "holds a quote"},
      {"a\\b", "holds a backslash"},
      {"a\rb", "holds a line break"},
      {std::string_view("a\0b", 3), "holds a NUL"},
  };
  // The value is streamed so that a failure names its row. The NUL row gives its length, 3, since
  // a view built from the bare literal would end at the NUL and test only "a".
  for (const auto& c : cases) EXPECT_EQ(literalProblem(c.value), c.why) << c.value;
}

// Variables are reported in byte order of their names, not as written: 2FA, HOME_TOO, MY-VAR,
// PATH. Path entries follow in list order, since their order matters on PATH.
TEST(EnvironmentProblems, VariablesThenPathEntries) {
  // Path passes where PATH is refused, so the name is compared with its case. Entries count from
  // 1, which makes the two empty ones 5 and 6; each is reported as empty and not as a repeat of
  // the other. The entry /q has no "at" and is quoted as "".
  const Manifest m = manifestOf(R"({"module":"m","environment":{
      "variables":{"Path":"/x","PATH":"/y","2FA":"1","MY-VAR":"1","HOME_TOO":"$HOME","OK":"${machine:hostname}.local"},
      "path":[{"entry":"${machine:home}/bin","at":"start"},{"entry":"/opt/a:/opt/b","at":"end"},
              {"entry":"/p","at":"end"},{"entry":"/p","at":"end"},{"entry":"","at":"start"},{"entry":"","at":"end"},
              {"entry":"/q"},{"entry":"$X","at":"start"}]}})");
  EXPECT_EQ(environmentProblems(m),
            (Texts{
                "m sets the variable \"2FA\", which is not a name a shell accepts: a letter or an underscore, then "
                "letters, digits and underscores",
                "m sets HOME_TOO to \"$HOME\", which holds a $ that is not one of the machine's ${machine:…} facts — " +
                    std::string(kRule),
                "m sets the variable \"MY-VAR\", which is not a name a shell accepts: a letter or an underscore, then "
                "letters, digits and underscores",
                "m sets PATH as a variable; a module adds an entry under environment.path, at the start or the end, "
                "and PATH is composed from every module's (dalme/hq ADR 0203)",
                "m puts \"/opt/a:/opt/b\" on PATH, which holds a colon, PATH's own separator",
                "m puts \"/p\" on PATH twice",
                "m's PATH entry 5 names no directory",
                "m's PATH entry 6 names no directory",
                "m puts \"/q\" on PATH at \"\"; an entry goes at \"start\" or \"end\" of the account's PATH",
                "m puts \"$X\" on PATH, which holds a $ that is not one of the machine's ${machine:…} facts — " +
                    std::string(kRule),
            }));
  // A manifest without an environment section has nothing to report.
  EXPECT_TRUE(environmentProblems(manifestOf(R"({"module":"m"})")).empty());
}

// Code of blanks and a line break counts as none. The second entry breaks two rules and gets a
// sentence for each, target before slot, while the third is accepted because a power moment is as
// good a target as a shell.
TEST(ShellProblems, EachRuleIndependently) {
  const Manifest m = manifestOf(R"({"module":"m","shell":[
      {"for":"zsh","slot":"normal","code":"  \n"},
      {"for":"tcsh","slot":"middle","code":"echo"},
      {"for":"on-battery","slot":"last","code":"echo"}]})");
  EXPECT_EQ(shellProblems(m),
            (Texts{
                "m's shell code 1 has no code",
                "m's shell code 2 is for \"tcsh\"; the shells are zsh, bash, fish, the session's files xinitrc, "
                "xresources, and the power moments after-boot, before-sleep, after-wake, before-shutdown, on-mains, "
                "on-battery",
                "m's shell code 2 goes in the slot \"middle\"; the slots are first, normal, last",
            }));
}

TEST(PlacerOf, ByKindOfTarget) {
  // Three shells, two session files and six power moments make 11, the same targets that the
  // sentence about tcsh lists.
  EXPECT_EQ(contributionTargets().size(), 11u);
  EXPECT_EQ(placerOf("xinitrc"), "node-display-server");
  EXPECT_EQ(placerOf("on-battery"), "node-power");
  EXPECT_EQ(placerOf("fish"), "node-login-shell");
  // A target that is not known falls to the login shell instead of failing, so a misspelt one has
  // to be caught by shellProblems.
  EXPECT_EQ(placerOf("anything"), "node-login-shell");
}

TEST(ProvisionalFamilies, EnvironmentAndShellAreBuilt) {
  const Texts& left = provisionalFamilies();
  EXPECT_EQ(std::count(left.begin(), left.end(), "environmentProblems"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), "shellProblems"), 0);
  // A family still on the list serves as the control: without it, the two zero counts would also
  // hold for an empty list. Building jailProblems means changing this line.
  EXPECT_EQ(std::count(left.begin(), left.end(), "jailProblems"), 1);
}

}  // namespace
}  // namespace vorl::sdk::catalogue
