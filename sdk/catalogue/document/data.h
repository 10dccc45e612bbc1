// The data a module keeps and how the vorl protects it: its own items, what
// it keeps of its consumers' data, and what it keeps with its providers.
// The queries answer for a manifest without a data section as for an empty
// one and never fail; only the reader of a data duration reports an error,
// which the data checks word into their problems.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/errors/errors.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

using platform::clock::Duration;

// Reads a data duration: empty (not stated, 0), a whole number of days
// above 0 followed by a lower-case "d" ("7d"), or a duration above 0 such as
// "48h" or "90m"; white space around it is ignored.
Result<Duration> ParseDataDuration(std::string_view text);

// Whether a class of data is kept: irreplaceable, valuable and rebuildable
// data is; a cache, "none" and any other word are not.
bool keepsByClass(std::string_view dataClass);
// Whether data of the class is retired, kept on the machine after its
// module has left it, rather than removed with the module: irreplaceable
// and valuable data.
bool Retires(std::string_view dataClass);
// Whether the newest write of data of the class is watched (the same
// classes as Retires).
bool Watched(std::string_view dataClass);

// Whether a backup is the dump form; false when there is none.
bool IsDump(const std::optional<DataBackup>& backup);

// Whether the item is backed up: with a backup, unless it is "none";
// without one, unless it is a cache or made redundant.
bool BackedUp(const DataItem& item);
// "backup", "redundancy", "backup+redundancy" or "none".
std::string_view Protection(const DataItem& item);
// How the machine's self-check measures the item; "walk" when not stated.
std::string_view MeasuredBy(const DataItem& item);
// Whether the item lies in one of the module's own directories rather than
// in an access.
bool OwnedByModule(const DataItem& item);
// The bound on the age of the item's newest good backup: its within when
// that reads as a duration above 0, else 48 hours.
Duration BackupWithin(const DataItem& item);
// Within how long the item expects a write; 0 when not stated or unreadable.
Duration ActiveWithin(const DataItem& item);

// The module's own items in declared order.
const std::vector<DataItem>& DataItems(const Manifest& m);
// The first own item whose id is exactly id, or null.
const DataItem* DataItemOf(const Manifest& m, std::string_view id);
// What the module keeps of its consumers' data for a provision, or null.
const ConsumerData* ConsumerDataOf(const Manifest& m, std::string_view provision);
// What the module keeps with the provider of a provision, or null.
const KeptData* KeptByOf(const Manifest& m, std::string_view provision);
// Whether the module keeps its consumers' data for a provision: as its
// consumers entry's class says; else as the first offer of that name that
// says so; else whether it grants the provision.
bool KeepsConsumerData(const Manifest& m, std::string_view provision);
// Whether some own item is irreplaceable, so that the module needs a
// backup holder.
bool NeedsBackupHolder(const Manifest& m);

}  // namespace vorl::sdk::catalogue
