// The predefined keys a config value may fall back to: the process-wide
// published list, the one table of the catalogue that may change after
// start, so it is read under a read lock; and the list a manifest's own
// config entries make when none is published.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/json/value.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// The published list; null (absent) while none is published, which in the
// assigner is always. A list once published is never changed in place, so
// a reader keeps using the one it was handed after the lock is released.
std::shared_ptr<const PredefinedList> PublishedPredefined();
// Replaces the published list whole; null takes it back to absent.
void publishPredefined(std::shared_ptr<const PredefinedList> list);

// The list made from a manifest text's "config" entries: each entry that
// falls back to a predefined key puts that key on the list with the entry's
// type, description and trust. The text is read leniently (unknown members
// ignored, names matched without regard to case) and only "config" is
// looked at; a text that does not read so gives the empty list.
PredefinedList fallbacksOf(std::string_view raw);
// The same over the parsed whole text.
PredefinedList fallbacksIn(const platform::json::Value& doc);

// The list as one JSON object, members in bytewise order of their names;
// nothing (not "null") for an absent list.
Result<std::string> Canonical(const PredefinedList* list);
// The key names in bytewise order; none for an absent list.
Texts Keys(const PredefinedList* list);
// Whether some setting of the manifest falls back to a predefined key.
bool NamesPredefined(const Manifest& m);

}  // namespace vorl::sdk::catalogue
