/*
 * Keeps one process-wide list of predefined keys behind a reader-writer lock, and can build such a
 * list from a manifest's own config entries instead. Readers take a shared pointer under the lock
 * and use the list after it is released, so a publisher swaps the pointer and leaves the old list
 * untouched. The other functions work on the list or manifest passed to them and never look at the
 * published one.
 */
#include "sdk/catalogue/document/predefined.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "platform/json/codec.h"
#include "sdk/catalogue/document/internal.h"
#include "sdk/catalogue/model/fields.h"

namespace vorl::sdk::catalogue {

namespace {

struct Published {
  std::shared_mutex mu;
  std::shared_ptr<const PredefinedList> list;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
Published& published() {
  static Published p;
  return p;
}

// What a config entry says about its fallback; everything else is ignored.
struct FallbackEntry {
  std::string Type;
  std::string Description;
  std::string Predefined;
  bool Trusted = false;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("type", &FallbackEntry::Type), json::Field("description", &FallbackEntry::Description),
        json::Field("predefined", &FallbackEntry::Predefined), json::Field("trusted", &FallbackEntry::Trusted));
  }
};

struct FallbackText {
  std::map<std::string, FallbackEntry> Config;

  static constexpr auto JsonFields() { return json::Fields(json::Field("config", &FallbackText::Config)); }
};

}  // namespace

std::shared_ptr<const PredefinedList> PublishedPredefined() {
  Published& p = published();
  std::shared_lock lock(p.mu);
  return p.list;
}

void publishPredefined(std::shared_ptr<const PredefinedList> list) {
  Published& p = published();
  std::unique_lock lock(p.mu);
  // The old list is released after the lock, by whichever holder is last.
  std::swap(p.list, list);
}

PredefinedList fallbacksIn(const platform::json::Value& doc) {
  FallbackText text;
  // A failed decode may have filled some entries already; they are dropped, so the caller gets the
  // empty list rather than part of one.
  if (Status st = json::DecodeValue(doc, text, json::Mode::Lenient); !st) return {};
  PredefinedList list;
  for (auto& [key, entry] : text.Config) {
    if (entry.Predefined.empty()) continue;
    // Several entries may fall back to the same key. They are visited in bytewise order of their
    // own names and the slot is reset first, so the last one wins whole: if "a" and "b" both name
    // "host", only b's type, description and trust remain.
    PredefinedKey& fallback = list[entry.Predefined];
    fallback = PredefinedKey{};
    fallback.Type = std::move(entry.Type);
    fallback.Description = std::move(entry.Description);
    fallback.Trusted = entry.Trusted;
  }
  return list;
}

PredefinedList fallbacksOf(std::string_view raw) {
  Result<platform::json::Document> doc = platform::json::ParseWholeView(raw);
  if (!doc) return {};
  return fallbacksIn(doc->Root());
}

Result<std::string> Canonical(const PredefinedList* list) {
  // Absence is a success with empty text, which a caller can tell apart from the "{}" of a known
  // but empty list.
  if (list == nullptr) return std::string();
  // A known list is an object even when it holds no key.
  if (list->empty()) return std::string("{}");
  return toJson(*list);
}

Texts Keys(const PredefinedList* list) {
  Texts keys;
  if (list == nullptr) return keys;
  keys.reserve(list->size());
  for (const auto& [key, value] : *list) keys.push_back(key);
  return keys;
}

bool NamesPredefined(const Manifest& m) {
  for (const auto& [key, d] : m.Settings) {
    if (!d.Predefined.empty()) return true;
  }
  return false;
}

}  // namespace vorl::sdk::catalogue
