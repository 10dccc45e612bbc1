/*
 * Reads and writes the data section's backup forms and durations, and answers questions about the
 * items a module keeps. ParseDataDuration is the single reader of durations; BackupWithin and
 * ActiveWithin turn its errors into fallbacks, so they cannot fail. The other queries are built on
 * DataItems and the map lookups, which treat an absent section as an empty one, and the pointers
 * and references they return point into the manifest and last no longer than it does.
 */
#include "sdk/catalogue/document/data.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"
#include "sdk/catalogue/document/unknown_fields.h"
#include "sdk/catalogue/model/fields.h"

namespace vorl::sdk::catalogue {

using platform::fmt::Errorf;
using platform::fmt::Sprintf;

namespace {

constexpr Duration kDay = platform::clock::Hour * 24;
constexpr Duration kDefaultBackupWithin = platform::clock::Hour * 48;

// A whole number of days above 0: an optional sign and decimal digits only.
// A count whose duration does not fit is no number of days either.
std::optional<Duration> wholeDays(std::string_view text) {
  bool negative = false;
  // The sign is taken off by hand because from_chars reads no plus sign, and no minus sign for an
  // unsigned count. Only one is removed, so "--7" still fails below.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  uint64_t count = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, count);
  // The check that reading stopped at the end refuses "1.5", and the check for empty text refuses
  // a lone sign.
  if (text.empty() || ec != std::errc() || stop != end || negative || count == 0) return std::nullopt;
  // The bound is divided out before the product is formed, since the multiplication below could
  // overflow: 106751 days fit and 106752 do not.
  if (count > static_cast<uint64_t>(Duration::Max().Nanoseconds() / kDay.Nanoseconds())) return std::nullopt;
  return kDay * static_cast<int64_t>(count);
}

template <class Map>
const typename Map::mapped_type* entryOf(const Map& map, std::string_view key) {
  // The result points into the map, so erasing the entry leaves it dangling.
  auto it = map.find(std::string(key));
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

Result<Duration> ParseDataDuration(std::string_view text) {
  std::string_view trimmed = platform::fmt::TrimSpace(text);
  if (trimmed.empty()) return Duration{};
  // The last letter alone picks the reader, so "1.5d" is refused as days and "7D" as a duration.
  if (trimmed.back() == 'd') {
    std::optional<Duration> days = wholeDays(trimmed.substr(0, trimmed.size() - 1));
    if (!days) return Fail(Sprintf("%q is not a number of days", trimmed));
    return *days;
  }
  Result<Duration> read = platform::clock::ParseDuration(trimmed);
  // Zero is refused here so that a zero result can only mean that nothing was stated.
  if (!read || *read <= Duration{}) return Fail(Sprintf("%q is not a duration (48h, 90m, 7d)", trimmed));
  return *read;
}

bool keepsByClass(std::string_view dataClass) {
  return dataClass == "irreplaceable" || dataClass == "valuable" || dataClass == "rebuildable";
}

bool Retires(std::string_view dataClass) { return dataClass == "irreplaceable" || dataClass == "valuable"; }

bool Watched(std::string_view dataClass) { return Retires(dataClass); }

Status DataBackup::ReadJson(const json::Value& v, DataBackup& out, json::DecodeCtx&) {
  // Null takes the word branch too and is refused there as the empty word.
  if (v.IsString() || v.IsNull()) {
    std::string_view word = v.AsString();
    if (word != "copy" && word != "none") {
      return Fail(Sprintf(R"(a data item's backup is "copy", "none" or {dump, into}, not %q)", word));
    }
    out = DataBackup{};
    out.Copy = word == "copy";
    out.None = word == "none";
    return Ok();
  }
  // Decoded into a local first, so a failed read leaves out as it was.
  DataBackup dump;
  if (Status st = json::ReadFields(v, dump, json::Mode::Strict); !st) {
    // Wrapped with %w so that a caller can still find the unknown field inside the longer
    // sentence.
    return Fail(Errorf(R"(a data item's backup is "copy", "none" or {dump, into}: %w)", typedUnknown(st.error())));
  }
  out = std::move(dump);
  return Ok();
}

void DataBackup::WriteJson(json::Writer& w, const DataBackup& backup) {
  // The words are tried first; a value with neither flag is written as an object, even when its
  // dump is empty.
  if (backup.Copy) return w.String("copy");
  if (backup.None) return w.String("none");
  json::EncodeFields(w, backup);
}

bool IsDump(const std::optional<DataBackup>& backup) { return backup && !backup->Dump.empty(); }

bool BackedUp(const DataItem& item) {
  // A stated backup decides alone: a cache with "copy" is backed up, and redundancy is not asked
  // about.
  if (item.Backup) return !item.Backup->None;
  return item.Class != "cache" && item.Redundancy.empty();
}

std::string_view Protection(const DataItem& item) {
  bool backup = BackedUp(item);
  bool redundancy = !item.Redundancy.empty();
  if (backup && redundancy) return "backup+redundancy";
  if (backup) return "backup";
  if (redundancy) return "redundancy";
  return "none";
}

std::string_view MeasuredBy(const DataItem& item) {
  return item.Measure.empty() ? std::string_view("walk") : std::string_view(item.Measure);
}

bool OwnedByModule(const DataItem& item) { return item.Path.starts_with("${dir:"); }

Duration BackupWithin(const DataItem& item) {
  // Empty, unreadable and non-positive texts all end in the default, so "soon" gives 48 hours and
  // "3d" gives 72.
  Result<Duration> within = ParseDataDuration(item.Within);
  return within && *within > Duration{} ? *within : kDefaultBackupWithin;
}

Duration ActiveWithin(const DataItem& item) {
  Result<Duration> active = ParseDataDuration(item.Active);
  return active ? *active : Duration{};
}

const std::vector<DataItem>& DataItems(const Manifest& m) {
  // A static empty list, so that a reference can be returned when the manifest has no data
  // section.
  static const std::vector<DataItem> kNone;
  return m.Data ? m.Data->Own : kNone;
}

const DataItem* DataItemOf(const Manifest& m, std::string_view id) {
  const std::vector<DataItem>& items = DataItems(m);
  auto it = std::find_if(items.begin(), items.end(), [id](const DataItem& item) { return item.ID == id; });
  return it == items.end() ? nullptr : &*it;
}

const ConsumerData* ConsumerDataOf(const Manifest& m, std::string_view provision) {
  return m.Data ? entryOf(m.Data->Consumers, provision) : nullptr;
}

const KeptData* KeptByOf(const Manifest& m, std::string_view provision) {
  return m.Data ? entryOf(m.Data->KeptBy, provision) : nullptr;
}

bool KeepsConsumerData(const Manifest& m, std::string_view provision) {
  // An entry settles the answer even when it says no: with the class "cache" neither an offer nor
  // a grant is looked at.
  if (const ConsumerData* consumers = ConsumerDataOf(m, provision)) return keepsByClass(consumers->Class);
  for (const Offer& offer : m.Provides) {
    // An offer of the right name that does not say is passed over, and a later one of that name
    // may still decide.
    if (offer.Name == provision && offer.KeepsConsumerData) return *offer.KeepsConsumerData;
  }
  return entryOf(m.Grants, provision) != nullptr;
}

bool NeedsBackupHolder(const Manifest& m) {
  const std::vector<DataItem>& items = DataItems(m);
  return std::any_of(items.begin(), items.end(), [](const DataItem& item) { return item.Class == "irreplaceable"; });
}

}  // namespace vorl::sdk::catalogue
