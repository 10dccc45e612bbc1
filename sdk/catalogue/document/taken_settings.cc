/*
 * Reads a takes-settings value into pairs of key and name, and from those into the bare keys of a
 * resource; an item of another shape is dropped without an error, so neither result shows that
 * something was skipped.
 */
#include "sdk/catalogue/document/taken_settings.h"

#include "sdk/catalogue/document/resources.h"

namespace vorl::sdk::catalogue {

std::vector<takenEntry> takenEntries(const json::Any& raw) {
  std::vector<takenEntry> entries;
  if (!raw.IsArray()) return entries;
  for (const json::Any& item : raw.Items()) {
    if (item.Kind() == json::Kind::String) {
      entries.push_back({item.AsString(), item.AsString(), false});
      continue;
    }
    // The count is checked before the lookups, so {"key":"b","as":"B","x":1} is dropped although
    // both texts are there.
    if (!item.IsObject() || item.Members().size() != 2) continue;
    const json::Any* key = item.Find("key");
    const json::Any* as = item.Find("as");
    if (key == nullptr || as == nullptr || key->Kind() != json::Kind::String || as->Kind() != json::Kind::String) {
      continue;
    }
    entries.push_back({key->AsString(), as->AsString(), true});
  }
  return entries;
}

Texts takenKeyList(const Values& resource) {
  Texts keys;
  const json::Any* taken = memberOf(resource, "takes-settings");
  if (taken == nullptr) return keys;
  for (takenEntry& entry : takenEntries(*taken)) keys.push_back(std::move(entry.key));
  return keys;
}

}  // namespace vorl::sdk::catalogue
