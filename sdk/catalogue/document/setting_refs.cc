/*
 * This code collects the setting keys a manifest refers to. settingsUsed keeps the order of first
 * use for one text, while the manifest walks gather into a WordSet through addKeys, so repeats
 * across places fold together. settingKeysUsedBy builds on the walk without owners and adds only
 * the directory owners.
 */
#include "sdk/catalogue/document/setting_refs.h"

#include <set>

#include "sdk/catalogue/document/resources.h"

namespace vorl::sdk::catalogue {

namespace {

void addKeys(WordSet& keys, std::string_view text) {
  // A plain search spares the pattern run for texts that hold no placeholder opening.
  if (text.find("${setting:") == std::string_view::npos) return;
  for (const platform::regex::Match& found : vocabulary().settingRef.FindAll(text)) keys.emplace(found[1]);
}

void addValueKeys(WordSet& keys, const Values& values) {
  for (const auto& [name, value] : values) {
    if (value.Kind() == json::Kind::String) addKeys(keys, value.AsString());
  }
}

}  // namespace

Texts settingsUsed(std::string_view text) {
  Texts keys;
  // The keys met so far, as views into the text: a lookup per match, not a
  // walk of every key listed before it.
  std::set<std::string_view> seen;
  for (const platform::regex::Match& found : vocabulary().settingRef.FindAll(text)) {
    // insert reports whether the key was new, so a repeat is not listed again.
    if (seen.insert(found[1]).second) keys.emplace_back(found[1]);
  }
  return keys;
}

WordSet settingKeysAskedOutsideOwners(const Manifest& m) {
  WordSet keys;
  for (const Values& resource : m.Resources) {
    // The type decides which member is searched: a "unit" on a file is ignored, as is "content" on
    // a service.
    if (isKind(resource, "file")) {
      addKeys(keys, textOf(resource, "content"));
    } else if (isKind(resource, "service")) {
      addKeys(keys, textOf(resource, "unit"));
    } else if (isKind(resource, "container")) {
      const json::Any* groups = memberOf(resource, "groups");
      // A "groups" that is missing or no array asks for nothing and is passed over without an
      // error.
      if (groups == nullptr || !groups->IsArray()) continue;
      for (const json::Any& group : groups->Items()) {
        if (group.Kind() == json::Kind::String) addKeys(keys, group.AsString());
      }
    }
  }
  for (const Item& item : m.Items) addKeys(keys, item.Content);
  for (const auto& [seat, values] : m.Contributes) addValueKeys(keys, values);
  for (const auto& [seat, locals] : m.ContributesMany) {
    for (const auto& [local, values] : locals) addValueKeys(keys, values);
  }
  for (const auto& [provision, values] : m.Serves) addValueKeys(keys, values);
  return keys;
}

WordSet settingKeysUsedBy(const Manifest& m) {
  WordSet keys = settingKeysAskedOutsideOwners(m);
  for (const Values& resource : m.Resources) {
    // An owner such as "${setting:owner}:0" adds the key "owner"; the text around the placeholder
    // does not matter.
    if (isKind(resource, "directory")) addKeys(keys, textOf(resource, "owner"));
  }
  return keys;
}

}  // namespace vorl::sdk::catalogue
