/*
 * Runs small JSON manifests through SettingProblems and compares the whole list of sentences, so
 * an extra, missing or misplaced one fails the test. The first test varies the declaration while
 * the placeholders stay the same; the second keeps one faultless declaration and varies where its
 * placeholder stands. Expected sentences are written out in full, so a change of wording in the
 * checks has to be made here too.
 */
#include "sdk/catalogue/checks/settings_checks.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// A module whose one file asks for the keys a, log-level and domain.
std::string withSettings(std::string_view settings) {
  // The settings text is spliced in without escaping, so it must be a complete JSON value, as "{}"
  // is. A declared key outside the three asked for, such as b, also draws the sentence that
  // nothing asks for it.
  return R"({"module":"m","settings":)" + std::string(settings) +
         R"(,"resources":[{"id":"f","type":"file","content":"${setting:a} ${setting:log-level} ${setting:domain}"}]})";
}

TEST(SettingProblems, EachDeclarationIsAPreferenceOfTheModulesOwn) {
  // A correct kind and why without braces, so that a case adds only its key and its default. What
  // is then reported comes from the key or the default alone.
  const std::string pref = R"("kind":"preference","why":"most want it")";
  struct Case {
    std::string settings;
    Texts problems;
  };
  // An empty list means the declaration is accepted. The domain case with a blank default expects
  // two sentences, which shows that the rule on the operator's words does not stop the rule on
  // defaults. The ports case holds an object as its default and still expects one sentence,
  // because a word of the vorl's own ends the checks first. The defaults 0 and false are accepted:
  // they are values, not missing ones.
  const std::vector<Case> cases = {
      {R"({"log-level":{"kind":"preference","default":"info","why":"quiet enough"}})", {}},
      {R"({"log-level":{"kind":"default","default":"info","why":"quiet enough"}})",
       {R"(m's setting "log-level": kind is "default", and only a "preference" has a default (dalme/hq ADR 0262))"}},
      {R"({"log-level":{"default":"info","why":"quiet enough"}})",
       {R"(m's setting "log-level": kind is "", and only a "preference" has a default (dalme/hq ADR 0262))"}},
      {"{\"domain\":{" + pref + ",\"default\":\"example.org\"}}",
       {"m's setting \"domain\": a key naming \"domain\" is the operator's value, and has no default — it is the "
        "assignment's, never the definition's (dalme/hq ADR 0112, ADR 0262)"}},
      {"{\"domain\":{" + pref + ",\"default\":\" \\t\"}}",
       {"m's setting \"domain\": a key naming \"domain\" is the operator's value, and has no default — it is the "
        "assignment's, never the definition's (dalme/hq ADR 0112, ADR 0262)",
        "m's setting \"domain\": an empty default is no default; give the value, or declare nothing"}},
      // The vorl's own words and unusable keys stop the checks of their key.
      {R"({"ports":{"default":{}}})",
       {R"(m's setting "ports": the vorl reads "ports" itself, and a module gives it no default)"}},
      {R"({"Port":{}})",
       {R"(m's setting "Port": not a usable key: lower-case letters, digits, dots, dashes and underscores)"}},
      {R"({"a}":{}})",
       {R"(m's setting "a}": not a usable key: lower-case letters, digits, dots, dashes and underscores)"}},
      {"{\"a\":{" + pref + ",\"default\":0}}", {}},
      {"{\"a\":{" + pref + ",\"default\":false}}", {}},
      {"{\"a\":{" + pref + ",\"default\":{\"x\":1}}}",
       {R"(m's setting "a": a default is a string, a number or a boolean, and this is map[string]interface {})"}},
      {"{\"a\":{" + pref + ",\"default\":[1]}}",
       {R"(m's setting "a": a default is a string, a number or a boolean, and this is []interface {})"}},
      {"{\"a\":{" + pref + ",\"default\":null}}",
       {R"(m's setting "a": no default: a key without one is the operator's, and is not declared here)"}},
      {R"({"a":{"kind":"preference","default":1,"why":"  "}})",
       {R"(m's setting "a": no why: say in one sentence why this default)"}},
      {"{\"b\":{" + pref + ",\"default\":1}}",
       {R"(m's setting "b": nothing asks for ${setting:b}, so the default reaches nothing)"}},
      // Every rule that applies speaks, in order; keys in byte order.
      {R"({"b":{},"a":{"kind":"x"}})",
       {R"(m's setting "a": kind is "x", and only a "preference" has a default (dalme/hq ADR 0262))",
        R"(m's setting "a": no default: a key without one is the operator's, and is not declared here)",
        R"(m's setting "a": no why: say in one sentence why this default)",
        R"(m's setting "b": kind is "", and only a "preference" has a default (dalme/hq ADR 0262))",
        R"(m's setting "b": no default: a key without one is the operator's, and is not declared here)",
        R"(m's setting "b": no why: say in one sentence why this default)",
        R"(m's setting "b": nothing asks for ${setting:b}, so the default reaches nothing)"}},
      {"{}", {}},
  };
  for (const Case& c : cases) {
    // Names the settings text in a failure, since all cases fail on the same line.
    SCOPED_TRACE(c.settings);
    EXPECT_EQ(SettingProblems(manifestOf(withSettings(c.settings))), c.problems);
  }
}

// The declaration of k breaks no other rule, so the one sentence that can appear is the one about
// nothing asking for it.
TEST(SettingProblems, OnlyAPlaceholderAsksForAKey) {
  const std::string declared = R"("settings":{"k":{"kind":"preference","default":"1","why":"w"}})";
  const std::string nothingAsks = R"(m's setting "k": nothing asks for ${setting:k}, so the default reaches nothing)";
  struct Case {
    std::string members;
    bool asked;
  };
  // The placeholder is tried in an owner, within a longer unit name, and under items, serves and
  // contributes, so a change that reads only file contents would fail here. In the two false cases
  // k is mentioned, but not by a placeholder that counts.
  const std::vector<Case> cases = {
      {R"("resources":[{"id":"d","type":"directory","owner":"${setting:k}"}])", true},
      {R"("resources":[{"id":"s","type":"service","unit":"a@${setting:k}.timer"}])", true},
      {R"("items":[{"collection":"c","content":"${setting:k}"}])", true},
      {R"("serves":{"p":{"url":"${setting:k}"}})", true},
      {R"("contributes":{"p":{"x":"${setting:k}"}})", true},
      // A mergeable file's takes-settings entry is no ask.
      {R"("resources":[{"id":"f","type":"file","merge":"ini","takes-settings":["k"]}])", false},
      // A placeholder in a member its resource's type does not fill.
      {R"("resources":[{"id":"f","type":"service","content":"${setting:k}"}])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    Texts problems = SettingProblems(manifestOf(R"({"module":"m",)" + declared + "," + c.members + "}"));
    // With asked true the list must be empty; otherwise it must hold exactly the one sentence, so
    // no other check may speak up about these manifests.
    EXPECT_EQ(problems, c.asked ? Texts{} : Texts{nothingAsks});
  }
}

}  // namespace
}  // namespace vorl::sdk::catalogue
