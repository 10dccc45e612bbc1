/*
 * Holds each setting a manifest declares against the rules for defaults and collects one sentence
 * for each rule it breaks. The keys that placeholders ask for are gathered once, before the walk,
 * and every declaration is compared with that one set. A key that is unusable, or that the vorl
 * reads itself, ends the checks of that key; the later rules do not stop one another, so one
 * declaration can give several sentences.
 */
#include "sdk/catalogue/checks/settings_checks.h"

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/document/setting_refs.h"
#include "sdk/catalogue/tables/words.h"

namespace vorl::sdk::catalogue {

namespace {

using platform::fmt::Sprintf;

constexpr std::string_view kPreference = "preference";

// What is wrong with a settings-form default, or the empty text.
std::string defaultProblem(const json::Any& value) {
  switch (value.Kind()) {
    case json::Kind::String:
      if (platform::fmt::TrimSpace(value.AsString()).empty()) {
        return "an empty default is no default; give the value, or declare nothing";
      }
      return {};
    case json::Kind::Number:
    case json::Kind::Bool: return {};
    case json::Kind::Null: return "no default: a key without one is the operator's, and is not declared here";
    case json::Kind::Object:
    case json::Kind::Array: return Sprintf("a default is a string, a number or a boolean, and this is %T", value);
  }
  // Reached only for a kind the switch does not list, which then counts as no problem.
  return {};
}

}  // namespace

Texts SettingProblems(const Manifest& m) {
  Texts problems;
  if (m.Settings.empty()) return problems;
  const WordSet asked = settingKeysUsedBy(m);
  const Vocabulary& v = vocabulary();
  // The map walks its keys in byte order.
  for (const auto& [key, d] : m.Settings) {
    const std::string prefix = Sprintf("%s's setting %q: ", m.Module, key);
    // Captures the prefix by reference, so it must not outlive this turn of the loop.
    auto add = [&](std::string_view text) { problems.push_back(prefix + std::string(text)); };
    if (!usableSettingKey(key)) {
      add("not a usable key: lower-case letters, digits, dots, dashes and underscores");
      continue;
    }
    if (v.vorlWords.contains(key)) {
      add(Sprintf("the vorl reads %q itself, and a module gives it no default", key));
      continue;
    }
    // No continue from here on: a wrong kind still has its default, its why and its use checked,
    // so the operator sees all of them at once.
    if (d.Kind != kPreference)
      add(Sprintf("kind is %q, and only a %q has a default (dalme/hq ADR 0262)", d.Kind, kPreference));
    if (std::string word = operatorsWord(key); !word.empty()) {
      add(
          Sprintf("a key naming %q is the operator's value, and has no default — it is the assignment's, never the "
                  "definition's (dalme/hq ADR 0112, ADR 0262)",
                  word));
    }
    if (std::string problem = defaultProblem(d.Default); !problem.empty()) add(problem);
    if (platform::fmt::TrimSpace(d.Why).empty()) add("no why: say in one sentence why this default");
    if (!asked.contains(key)) add(Sprintf("nothing asks for ${setting:%s}, so the default reaches nothing", key));
  }
  return problems;
}

}  // namespace vorl::sdk::catalogue
