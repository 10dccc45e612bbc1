/*
 * Turns the declared values of a manifest into a list of sentences, one per broken rule, and
 * leaves the manifest itself unchanged. ConfigProblems is the main path: it builds the derived
 * tables once, judges each declaration against them, then looks for placeholders without a
 * declaration, and last for wrong taken keys and reload entries. The findings keep the order in
 * which they are pushed, and callers such as the tests compare that order exactly. The table
 * builders are shared with the small public functions, so both answer from the same rules.
 */
#include "sdk/catalogue/checks/config_checks.h"

#include <algorithm>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/document/resources.h"
#include "sdk/catalogue/document/setting_refs.h"
#include "sdk/catalogue/document/settings_form.h"
#include "sdk/catalogue/document/taken_settings.h"
#include "sdk/catalogue/document/value_validation.h"
#include "sdk/catalogue/machine/templates.h"
#include "sdk/catalogue/tables/words.h"

namespace vorl::sdk::catalogue {

namespace {

using platform::fmt::Sprintf;

// Both names serve the wording of the messages only. The lookups in this code read the member as
// "takes-settings".
constexpr std::string_view kTakesConfig = "takes-config";
constexpr std::string_view kConfig = "config";

// The derived tables of one call, built once from the manifest.
struct ConfigTables {
  // Keys that some placeholder asks for. The next two tables are derived from this one.
  WordSet asked;
  WordSet placed;
  // Has no key in common with asked, since one placeholder anywhere is enough to keep a key out.
  WordSet fallsBack;
  // The name can be the empty string, so finding a key here does not yet mean the file uses
  // another name for it.
  std::map<std::string, std::string, std::less<>> laidUnder;
};

// Collects the keys of mergeable files, less those a placeholder asks for. With a asked for and a
// mergeable file taking a, b and c, the result is b and c.
WordSet fallsBackGiven(const Manifest& m, const WordSet& asked) {
  WordSet keys;
  for (const Values& resource : m.Resources) {
    if (!mergeable(resource)) continue;
    for (std::string& key : takenKeyList(resource)) {
      // The lookup has to come before the move, which leaves key without a dependable value.
      if (!asked.contains(key)) keys.insert(std::move(key));
    }
  }
  return keys;
}

// Takes its set by value and grows that copy into the result, so the caller's asked keys stay as
// they were. There is no mergeable test here: a key taken by a plain file is placed too, though it
// does not fall back.
WordSet placedGiven(const Manifest& m, WordSet asked) {
  for (const Values& resource : m.Resources) {
    for (std::string& key : takenKeyList(resource)) asked.insert(std::move(key));
  }
  return asked;
}

// The asked keys must be filled in first, because placed and fallsBack are both computed from
// them.
ConfigTables tablesOf(const Manifest& m) {
  ConfigTables t;
  t.asked = settingKeysUsedBy(m);
  t.placed = placedGiven(m, t.asked);
  t.fallsBack = fallsBackGiven(m, t.asked);
  t.laidUnder = renamedTaken(m);
  return t;
}

// Returns an empty string when the type is acceptable. The names are compared exactly, so "String"
// is refused by the last message, and object and list pass only on a trusted declaration.
std::string typeProblem(const SettingDeclaration& d) {
  const std::string& type = d.Type;
  if (type.empty()) {
    return "no type: say \"type\": number, string or boolean, or object or list when trusted (dalme/hq ADR 0348 §4)";
  }
  if (type == "number" || type == "string" || type == "boolean") return {};
  if (type == "object" || type == "list") {
    if (d.Trusted) return {};
    return Sprintf(
        "is %s and not trusted: an object or a list decides more than one value can say, so it is trusted, "
        "\"trusted\": true, or split into numbers, strings and booleans (dalme/hq ADR 0348 §4)",
        type);
  }
  return Sprintf("type %q is none of number, string, boolean, object and list (dalme/hq ADR 0348 §4)", type);
}

// What a fallback to a predefined key gets wrong, in checking order.
Texts predefinedProblems(const Manifest& m, const SettingDeclaration& d) {
  const std::string& p = d.Predefined;
  // An empty name means that the value asks for no fallback, so there is nothing to judge.
  if (p.empty()) return {};
  // A null list and an empty one differ: null means the list cannot be consulted here, while an
  // empty list goes on to the lookup and reports the key as not listed.
  if (!m.predefined) {
    return {
        Sprintf("falls back to the predefined key %q, and the list of predefined keys (%s at the root of the "
                "catalogue's repository) is not present where it is judged: a value falls back only to a key on "
                "that list; judge it in the catalogue, or leave \"predefined\" out (dalme/hq ADR 0348 §7)",
                p, "predefined.json")};
  }
  auto listed = m.predefined->find(p);
  if (listed == m.predefined->end()) {
    return {
        Sprintf("falls back to %q, which is not on the list of predefined keys: name a key on it, or leave "
                "\"predefined\" out (dalme/hq ADR 0348 §7)",
                p)};
  }
  // The two remaining rules are independent. An untrusted string that falls back to a trusted
  // object key gets both sentences, type first.
  Texts problems;
  if (listed->second.Type != d.Type) {
    problems.push_back(
        Sprintf("falls back to the predefined key %q, which is a %s, and this value is a %s: a value "
                "falls back only to a key of its own type (dalme/hq ADR 0348 §4)",
                p, listed->second.Type, d.Type));
  }
  // The rule runs one way: a trusted value may fall back to a key that is not trusted.
  if (listed->second.Trusted && !d.Trusted) {
    problems.push_back(
        Sprintf("falls back to the trusted predefined key %q and is not trusted itself: a value that "
                "falls back to a trusted key is trusted, \"trusted\": true (dalme/hq ADR 0348 §8)",
                p));
  }
  return problems;
}

// The problems of one declared value, each behind the value's prefix.
void declarationProblems(const Manifest& m, const ConfigTables& t, bool templated, const std::string& key,
                         const SettingDeclaration& d, Texts& problems) {
  const Vocabulary& v = vocabulary();
  const std::string prefix = Sprintf("%s's config value %q: ", m.Module, key);
  auto add = [&](std::string_view text) { problems.push_back(prefix + std::string(text)); };
  // A key that fails here or in the next test gets one sentence and no more, so {"Level":{}} is
  // not also blamed for its missing type and description.
  if (!usableSettingKey(key)) {
    add("not a usable key: lower-case letters, digits, dots, dashes and underscores");
    return;
  }
  if (v.vorlWords.contains(key) || v.accountFacts.contains(key)) {
    add(Sprintf("%q is placement, which the vorl decides, never a config value (dalme/hq ADR 0348 §11)", key));
    return;
  }
  // From here on nothing returns early, so one declaration can collect several sentences.
  if (!d.Kind.empty() || !d.Why.empty()) {
    add("kind and why are the settings form's; under config a value says its type and its description (dalme/hq ADR "
        "0348 §1, §4)");
  }
  if (std::string problem = typeProblem(d); !problem.empty()) add(problem);
  if (platform::fmt::TrimSpace(d.Description).empty()) {
    add("no description: say in a sentence what the value is, including its unit (dalme/hq ADR 0348 §4)");
  }
  // Any value but null is a default, false and 0 included.
  const bool hasDefault = !d.Default.IsNull();
  // Exactly one of the two must hold. Required with a default and neither of them are the two
  // failing cases, and they exclude each other.
  if (d.Required && hasDefault) {
    add("both a default and required: a required value is the operator's own and has no default; give one or the "
        "other (dalme/hq ADR 0348 §4)");
  } else if (!d.Required && !hasDefault) {
    add("neither a default nor required: give a default, or say \"required\": true for a value that is the "
        "operator's own (dalme/hq ADR 0348 §4)");
  }
  // An entry with an empty "as" is exempt, which is why the name is tested as well as the key.
  if (auto laid = t.laidUnder.find(key); laid != t.laidUnder.end() && !laid->second.empty() && d.Required) {
    add(
        Sprintf("is laid into its file as %q, and only when it is set, so the file and its code fall back when it is "
                "not: it is never required; give it the file's default, the empty value of its type (dalme/hq issue "
                "751)",
                laid->second));
  }
  // Runs even when the type was refused above: type "String" with default "x" is reported once for
  // the type and once for the default.
  for (const std::string& problem : validationProblems(d)) add(problem);
  // Only a value with a default is judged here; one that has neither default nor required was
  // already reported above. The exemption is lost as soon as any placeholder asks for the key,
  // because it then leaves fallsBack.
  if (std::string word = operatorsWord(key); !word.empty() && hasDefault && !t.fallsBack.contains(key)) {
    add(
        Sprintf("a key naming %q is the operator's value: declare it \"required\": true, with no default, unless a "
                "mergeable file takes it and no placeholder asks for it, where the file falls back (dalme/hq ADR "
                "0348 §4, ADR 0112, issue 735)",
                word));
  }
  for (const std::string& problem : predefinedProblems(m, d)) add(problem);
  // Any one of three things excuses a key: some resource places it, the declaration says runtime,
  // or the module is templated.
  if (!t.placed.contains(key) && !d.Runtime && !templated) {
    add(
        Sprintf("placed nowhere: no file says ${config:%s} or takes it under %s, and it is not marked \"runtime\": "
                "true for a value the module's code reads itself (dalme/hq ADR 0348 §5)",
                key, kTakesConfig));
  }
}

// Matches a whole id or a prefix with something after it. Given the prefix "grant-",
// "grant-db-app" matches and "grant-" alone does not. An empty prefix is skipped, since it would
// match every id that is not empty.
bool madeByTheVorl(std::string_view id) {
  const Vocabulary& v = vocabulary();
  if (std::find(v.vorlMadeIDs.begin(), v.vorlMadeIDs.end(), id) != v.vorlMadeIDs.end()) return true;
  return std::any_of(v.vorlMadePrefixes.begin(), v.vorlMadePrefixes.end(), [id](const std::string& prefix) {
    return !prefix.empty() && id.size() > prefix.size() && id.starts_with(prefix);
  });
}

}  // namespace

// Looks at each declaration by itself and does not test the form of the manifest. A declaration
// gets one sentence however many typed members it has.
Texts TypedSettingProblems(const Manifest& m) {
  Texts problems;
  for (const auto& [key, d] : m.Settings) {
    if (!configShaped(d)) continue;
    problems.push_back(
        Sprintf("%s's setting %q says its type, description or validation under %s: a value declared "
                "with those is declared under config, with ${config:<key>} and takes-config, never "
                "under %s (dalme/hq ADR 0348 §1, §4)",
                m.Module, key, "settings", "settings"));
  }
  return problems;
}

WordSet configPlaced(const Manifest& m) { return placedGiven(m, settingKeysUsedBy(m)); }

WordSet fileFallsBack(const Manifest& m) { return fallsBackGiven(m, settingKeysUsedBy(m)); }

std::map<std::string, std::string, std::less<>> renamedTaken(const Manifest& m) {
  std::map<std::string, std::string, std::less<>> laid;
  for (const Values& resource : m.Resources) {
    if (!mergeable(resource)) continue;
    const json::Any* taken = memberOf(resource, "takes-settings");
    if (taken == nullptr) continue;
    for (takenEntry& entry : takenEntries(*taken)) {
      // Assigning over an earlier entry is what lets the last file win: c laid as "C" and later as
      // "CC" ends as "CC". Entries with an empty name are kept.
      if (entry.renamed) laid.insert_or_assign(std::move(entry.key), std::move(entry.as));
    }
  }
  return laid;
}

Texts ConfigProblems(const Manifest& m) {
  Texts problems;
  if (!DeclaresConfig(m)) return problems;
  const ConfigTables t = tablesOf(m);
  const bool templated = Templated(m);
  // The map walks its keys in byte order.
  for (const auto& [key, d] : m.Settings) declarationProblems(m, t, templated, key, d, problems);
  // The asked keys form a set, so a key used in several files is reported once.
  for (const std::string& key : t.asked) {
    if (m.Settings.contains(key)) continue;
    problems.push_back(
        Sprintf("%s says ${config:%s} and declares no such value under %s: declare %q with its type, "
                "description and a default or required (dalme/hq ADR 0348 §4, §5)",
                m.Module, key, kConfig, key));
  }
  for (std::string& problem : configTakesProblems(m)) problems.push_back(std::move(problem));
  for (std::string& problem : reflectsProblems(m)) problems.push_back(std::move(problem));
  return problems;
}

// Works in one pass over the mergeable files, holding back those without a list, since whether
// they are reported depends on the files after them.
Texts configTakesProblems(const Manifest& m) {
  const Vocabulary& v = vocabulary();
  Texts problems;
  Texts silent;
  bool naming = false;
  for (const Values& resource : m.Resources) {
    if (!mergeable(resource)) continue;
    // Only an absent member counts as silent. An empty list is an answer, and sets naming like any
    // other.
    if (memberOf(resource, "takes-settings") == nullptr) {
      silent.push_back(resourceID(resource));
      continue;
    }
    naming = true;
    const std::string id = resourceID(resource);
    for (const std::string& key : takenKeyList(resource)) {
      // Account facts such as "puid" get a message of their own. Keys among vorlWords, such as
      // "ports", pass without one and need no declaration.
      if (v.accountFacts.contains(key)) {
        problems.push_back(
            Sprintf("%s's %v names %q in %s, and %q is an account fact the vorl places, never a config "
                    "value (dalme/hq ADR 0348 §11)",
                    m.Module, id, key, kTakesConfig, key));
      } else if (!v.vorlWords.contains(key) && !m.Settings.contains(key)) {
        problems.push_back(
            Sprintf("%s's %v names %q in %s and declares no such value under %s: a value a file takes "
                    "is declared like every other, with its type, description and a default or "
                    "required, or the config verb could never set it (dalme/hq ADR 0348 §4, §11)",
                    m.Module, id, key, kTakesConfig, kConfig));
      }
    }
  }
  // Once one mergeable file names its keys, the silent ones are the taken
  // settings checks' to report.
  if (naming) return problems;
  for (const std::string& id : silent) {
    problems.push_back(
        Sprintf("%s's mergeable %s names no %s: a module that declares config names the keys each "
                "mergeable file takes, an empty list for none (dalme/hq ADR 0348 §11)",
                m.Module, id, kTakesConfig));
  }
  return problems;
}

Texts reflectsProblems(const Manifest& m) {
  WordSet ids;
  // All ids are gathered before any list is read, so a resource may name one that comes later in
  // the manifest. Resources of every type count, services included.
  for (const Values& resource : m.Resources) ids.insert(resourceID(resource));
  Texts problems;
  for (const Values& resource : m.Resources) {
    // Filled at the first finding and then reused for both lists of this resource.
    std::string id;
    for (std::string_view member : {"reload-on", "restart-on"}) {
      const json::Any* list = memberOf(resource, member);
      // A member that is not a list, and below it an element that is not a string, is passed over
      // without a sentence.
      if (list == nullptr || !list->IsArray()) continue;
      for (const json::Any& element : list->Items()) {
        if (element.Kind() != json::Kind::String) continue;
        const std::string& named = element.AsString();
        // A dot names another module's file as <module>.<id>.
        if (named.find('.') != std::string::npos || ids.contains(named) || madeByTheVorl(named)) continue;
        if (id.empty()) id = resourceID(resource);
        problems.push_back(
            Sprintf("%s's %v names %q in its %s, and %s declares no such file: name a file of its own, "
                    "or another module's as <module>.<id> (dalme/hq ADR 0348 §6)",
                    m.Module, id, named, member, m.Module));
      }
    }
  }
  return problems;
}

}  // namespace vorl::sdk::catalogue
