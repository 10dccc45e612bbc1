/*
 * Keeps bucket contents in memory and answers the passes from there. A Put finds or makes the
 * key's slot, swaps in the new shared value, lists the slot among its bucket's changes and, for a
 * have record that is running and ok, updates the history LastHealthy reads. Drain takes entries
 * off those lists, while Since reads on from a mark and leaves them; the first Drain turns the
 * journal on. Methods whose names end in Locked expect the caller to hold mu_. Manifest has a
 * cache of its own by digest and reads misses through the getter it is given.
 */
#include "cmd/vorl-delivery-assigner/mirror.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "platform/bus/status.h"
#include "platform/json/codec.h"
#include "sdk/catalogue/strict_reader.h"
#include "sdk/delivery/have.h"
#include "sdk/delivery/keys.h"
#include "sdk/delivery/manifest.h"

namespace vorl::assigner {

namespace delivery = sdk::delivery;

// Manifest tests for this with Is, to tell a key that is absent so far from a read that failed.
const Error ErrNotThere = Error::Sentinel("no such key");

Getter KVGetter(platform::bus::KeyValue kv) {
  return [kv = std::move(kv)](const Context& ctx, const std::string& key) -> Result<std::string> {
    Result<platform::bus::Entry> e = kv.Get(ctx, key);
    if (!e) {
      // The bus's not-found error becomes the sentinel here, so a getter's caller need not know
      // the bus's errors; other errors pass through as they are.
      if (platform::bus::IsNotFound(e.error())) return Fail(ErrNotThere);
      return Fail(e.error());
    }
    return std::move(e->value);
  };
}

namespace {

// The fingerprint a have record reports running healthy, if it does.
std::optional<std::string> healthyFingerprint(std::string_view bytes) {
  // A record that does not decode yields nothing, like an unhealthy one, and Put still stores its
  // bytes. An empty fingerprint yields nothing either, which lets LastHealthy return an empty
  // string for none.
  Result<delivery::Have> have = delivery::DecodeHave(bytes);
  if (!have || have->FP.empty() || have->Phase != "running" || have->Health != "ok") return std::nullopt;
  return std::move(have->FP);
}

}  // namespace

// Makes the bucket on first use. Map nodes do not move, so the pointer stays good when other
// buckets are added.
Mirror::Bucket* Mirror::bucketLocked(std::string_view bucket) {
  auto it = buckets_.find(bucket);
  if (it == buckets_.end()) it = buckets_.emplace(std::string(bucket), Bucket{}).first;
  return &it->second;
}

// Unlike bucketLocked this makes nothing: a read of an unknown bucket gives null.
const Mirror::Bucket* Mirror::findLocked(std::string_view bucket) const {
  auto it = buckets_.find(bucket);
  return it == buckets_.end() ? nullptr : &it->second;
}

const Mirror::Slot* Mirror::slotLocked(std::string_view bucket, std::string_view key) const {
  const Bucket* b = findLocked(bucket);
  return b ? b->find(key) : nullptr;
}

// Gives the place that holds the key or, when it is absent, the empty place where it belongs. The
// table must have places, or the mask would wrap: find checks for that and add grows first.
size_t Mirror::Bucket::placeOf(std::string_view key) const {
  // Linear probing from the key's hash; the table is never full.
  const size_t mask = table.size() - 1;
  for (size_t at = std::hash<std::string_view>{}(key)&mask;; at = (at + 1) & mask) {
    if (table[at] == 0 || slots[table[at] - 1].key == key) return at;
  }
}

const Mirror::Slot* Mirror::Bucket::find(std::string_view key) const {
  if (table.empty()) return nullptr;
  const uint32_t i = table[placeOf(key)];
  return i == 0 ? nullptr : &slots[i - 1];
}

Mirror::Slot* Mirror::Bucket::find(std::string_view key) {
  return const_cast<Slot*>(static_cast<const Bucket*>(this)->find(key));
}

// Sizes run 0, 16, 32 and so on, which keeps the mask in placeOf valid. The new table is swapped
// in before the loop because placeOf probes the member; the slots stay put and only their indices
// are placed again.
void Mirror::Bucket::grow() {
  std::vector<uint32_t> old(std::max<size_t>(16, table.size() * 2), 0);
  old.swap(table);
  for (uint32_t i : old) {
    if (i != 0) table[placeOf(slots[i - 1].key)] = i;
  }
}

// The caller must have found the key absent, as nothing here looks for a duplicate. With 16 places
// the ninth key gives 18 > 16, so the table grows to 32 first.
Mirror::Slot& Mirror::Bucket::add(std::string_view kept) {
  // At most half full, so a probe ends soon, found or not.
  if ((slots.size() + 1) * 2 > table.size()) grow();
  slots.push_back(Slot{.key = kept, .value = nullptr});
  // The slot is already pushed, so the size is its index plus one: the first slot is written as 1,
  // leaving 0 to mean an empty place.
  table[placeOf(kept)] = static_cast<uint32_t>(slots.size());
  order.push_back(static_cast<uint32_t>(slots.size() - 1));
  return slots.back();
}

// Sorts the new tail alone and merges it into the ordered front, so a walk with no new keys costs
// one comparison. It changes mutable members, so even a reader must hold the lock.
void Mirror::Bucket::sort() const {
  if (sorted == order.size()) return;
  auto byKey = [this](uint32_t a, uint32_t b) { return slots[a].key < slots[b].key; };
  const auto middle = order.begin() + static_cast<std::ptrdiff_t>(sorted);
  std::sort(middle, order.end(), byKey);
  std::inplace_merge(order.begin(), middle, order.end(), byKey);
  sorted = order.size();
}

// A key that does not fit leaves the rest of the current block unused. A key of 40000 bytes gets a
// block of exactly that size, fills it, and the next non-empty key opens a fresh one of 16384.
std::string_view Mirror::keepKeyLocked(std::string_view key) {
  constexpr size_t kBlock = 16 * 1024;
  if (key.size() > keyRoom_) {
    // A key too long for a block gets one of its own.
    keyRoom_ = std::max(kBlock, key.size());
    // Growing keyBlocks_ moves the owning pointers and not the arrays, so views handed out earlier
    // stay valid.
    keyAt_ = keyBlocks_.emplace_back(std::make_unique_for_overwrite<char[]>(keyRoom_)).get();
  }
  char* at = std::copy(key.begin(), key.end(), keyAt_) - key.size();
  keyAt_ += key.size();
  keyRoom_ -= key.size();
  return {at, key.size()};
}

void Mirror::Put(std::string_view bucket, std::string_view key, std::optional<std::string> value) {
  // Everything that costs is done before the lock: the shared bytes and the
  // have record's decode.
  Bytes stored;
  std::optional<std::string> healthy;
  if (value) {
    // The decode has to come before the move below, which empties value.
    if (bucket == kHaveBucket) healthy = healthyFingerprint(*value);
    // A value encoded by appending may hold twice its bytes; the mirror
    // keeps it for long, so it keeps only the bytes.
    value->shrink_to_fit();
    stored = std::make_shared<const std::string>(std::move(*value));
  }

  std::lock_guard lock(mu_);
  Bucket* b = bucketLocked(bucket);
  Slot* found = b->find(key);
  if (!found) {
    // A delete of a key never stored is a change too once the journal is
    // kept, so it gets a slot the journal can name; Walk and Read pass over
    // it.
    if (!stored && !journaling_) return;
    found = &b->add(keepKeyLocked(key));
  }
  Slot& slot = *found;
  // The flag keeps a slot from being listed twice between drains, however often it is stored;
  // takeLocked clears it.
  if (journaling_ && !slot.journaled) {
    slot.journaled = 1;
    b->changed.push_back(found);
    journaled_.fetch_add(1, std::memory_order_release);
  }
  if (!stored) {
    // The count of a deleted key stays, so its slot does.
    slot.value = nullptr;
    return;
  }
  slot.value = std::move(stored);
  ++slot.changes;
  if (healthy) {
    // Every hold is matched by a release when its entry leaves the history. From a, b, a healthy a
    // gives b, a, with the second hold released; a healthy c then gives b, a, c, and b is dropped.
    const char32_t id = fingerprints_.hold(*healthy);
    History& history = makeHistoryLocked(slot, slot.key);
    if (auto was = history.find(id); was != History::npos) {
      history.erase(was, 1);
      fingerprints_.release(id);
    }
    history.push_back(id);
    if (history.size() > 2) {
      fingerprints_.release(history.front());
      history.erase(0, 1);
    }
  }
}

const Mirror::History* Mirror::historyLocked(const Slot& slot, std::string_view key) const {
  // The lookup is not checked: makeHistoryLocked sets kSpilled and adds the entry under the same
  // lock.
  if (slot.history == kSpilled) return &spilled_.find(key)->second;
  return slot.history == 0 ? nullptr : &histories_[slot.history - 1];
}

Mirror::History& Mirror::makeHistoryLocked(Slot& slot, std::string_view key) {
  if (slot.history == kSpilled) return spilled_.find(key)->second;
  if (slot.history != 0) return histories_[slot.history - 1];
  // The field holds index plus one in 23 bits, and its top value is kSpilled, so the deque stops
  // one short of it and later keys go to the map by name.
  if (histories_.size() + 1 < kSpilled) {
    slot.history = histories_.size() + 1;
    return histories_.emplace_back();
  }
  slot.history = kSpilled;
  return spilled_.try_emplace(std::string(key)).first->second;
}

// Later drains return false here and go on to take the lists.
bool Mirror::firstDrainLocked(Journal& out) {
  if (journaling_) return false;
  journaling_ = true;
  out.all = true;
  return true;
}

// Slots that do not match are moved to the front of the list in their old order and keep their
// flag, so a later drain still finds them. An empty suffix matches every key.
void Mirror::takeLocked(std::string_view name, Bucket& b, std::string_view suffix, Journal& out) {
  if (b.changed.empty()) return;
  // What a reader was given of this bucket's changes no longer holds.
  ++drains_;
  std::vector<std::string_view> keys;
  auto kept = b.changed.begin();
  for (Slot* slot : b.changed) {
    if (!slot->key.ends_with(suffix)) {
      *kept++ = slot;
      continue;
    }
    slot->journaled = 0;
    keys.push_back(slot->key);
  }
  b.changed.erase(kept, b.changed.end());
  // Without this a bucket with no matching key would get an empty entry, and Journal::empty would
  // be false.
  if (keys.empty()) return;
  std::sort(keys.begin(), keys.end());
  out.keys.emplace(std::string(name), std::move(keys));
}

Mirror::Journal Mirror::Drain() {
  Journal out;
  std::lock_guard lock(mu_);
  if (firstDrainLocked(out)) return out;
  for (auto& [name, b] : buckets_) takeLocked(name, b, "", out);
  return out;
}

Mirror::Journal Mirror::Drain(std::initializer_list<std::string_view> buckets) {
  Journal out;
  std::lock_guard lock(mu_);
  if (firstDrainLocked(out)) return out;
  for (std::string_view bucket : buckets) {
    // A bucket named twice adds nothing the second time, as its list is empty by then.
    if (auto it = buckets_.find(bucket); it != buckets_.end()) takeLocked(it->first, it->second, "", out);
  }
  return out;
}

Mirror::Journal Mirror::Drain(std::string_view bucket, std::string_view suffix) {
  Journal out;
  std::lock_guard lock(mu_);
  if (firstDrainLocked(out)) return out;
  if (auto it = buckets_.find(bucket); it != buckets_.end()) takeLocked(it->first, it->second, suffix, out);
  return out;
}

Mirror::Journal Mirror::Since(Seen& seen) const {
  Journal out;
  // The acquire pairs with the release in Put. When the counts match, nothing was journaled since
  // the last look, and the lock is not touched.
  if (journaled_.load(std::memory_order_acquire) == seen.journaled) return out;
  std::lock_guard lock(mu_);
  seen.journaled = journaled_.load(std::memory_order_relaxed);
  // A drain shortens the lists, so the old positions would point past or into the wrong entries;
  // they restart from 0.
  if (seen.drains != drains_) {
    seen.drains = drains_;
    seen.at.clear();
  }
  for (const auto& [name, b] : buckets_) {
    if (b.changed.empty()) continue;
    auto at = std::find_if(seen.at.begin(), seen.at.end(), [&name](const auto& one) { return one.first == name; });
    if (at == seen.at.end()) at = seen.at.insert(seen.at.end(), {name, 0});
    if (at->second == b.changed.size()) continue;
    std::vector<std::string_view> keys;
    keys.reserve(b.changed.size() - at->second);
    // Lists grow at the end between drains, so with a mark of 1 and a list of k, a, only a is
    // given.
    for (size_t i = at->second; i < b.changed.size(); ++i) keys.push_back(b.changed[i]->key);
    at->second = b.changed.size();
    std::sort(keys.begin(), keys.end());
    out.keys.emplace(name, std::move(keys));
  }
  return out;
}

std::vector<Mirror::Held> Mirror::Walk(std::string_view bucket) const {
  // Under the lock only the handles are taken: a slot is never removed and
  // its key never changes, so the keys may be viewed after the lock is
  // released while watchers go on storing.
  std::vector<Held> held;
  std::lock_guard lock(mu_);
  const Bucket* b = findLocked(bucket);
  if (!b) return held;
  // Keys made since the last walk go into their order here, once.
  b->sort();
  held.reserve(b->slots.size());
  for (uint32_t i : b->order) {
    const Slot& slot = b->slots[i];
    if (slot.value) held.push_back({slot.key, slot.value});
  }
  return held;
}

ByName<Bytes> Mirror::Read(std::string_view bucket) const {
  ByName<Bytes> out;
  // In key order, so each one goes in at the end without a search.
  for (Held& h : Walk(bucket)) out.emplace_hint(out.end(), h.key, std::move(h.value));
  return out;
}

Bytes Mirror::Value(std::string_view bucket, std::string_view key) const {
  // The hook runs before the lock is taken, so it does not run under mu_.
  if (readHook_) readHook_(bucket, key);
  std::lock_guard lock(mu_);
  const Slot* s = slotLocked(bucket, key);
  return s ? s->value : nullptr;
}

bool Mirror::Has(std::string_view bucket, std::string_view key) const { return Value(bucket, key) != nullptr; }

uint64_t Mirror::Changed(std::string_view bucket, std::string_view key) const {
  if (readHook_) readHook_(bucket, key);
  std::lock_guard lock(mu_);
  const Slot* s = slotLocked(bucket, key);
  return s ? s->changes : 0;
}

std::string Mirror::LastHealthy(std::string_view node, std::string_view module, std::string_view fingerprint) const {
  Result<std::string> key = delivery::HaveKey(node, module);
  if (!key) return {};
  if (readHook_) readHook_(kHaveBucket, *key);
  std::lock_guard lock(mu_);
  const Slot* s = slotLocked(kHaveBucket, *key);
  if (!s) return {};
  const History* history = historyLocked(*s, *key);
  if (!history) return {};
  // Newest first. With a history of a, b, asking about b gives a, and asking about anything else
  // gives b.
  for (auto id = history->rbegin(); id != history->rend(); ++id) {
    if (const std::string& fp = fingerprints_[*id]; fp != fingerprint) return fp;
  }
  return {};
}

// Cached results, including records that do not decode or parse, are returned without a read. A
// refused digest, an absent key or a failed read returns early and is not cached, so the next call
// tries again.
Parsed Mirror::Manifest(const Context& ctx, const Getter& get, std::string_view digest) {
  {
    std::lock_guard lock(mu_);
    if (auto it = manifests_.find(digest); it != manifests_.end()) return it->second;
  }
  Result<std::string> key = delivery::ManifestsKey(digest);
  if (!key) return Parsed{.err = key.error().Text()};
  Result<std::string> raw = get(ctx, *key);
  if (!raw) {
    if (Is(raw.error(), ErrNotThere)) {
      std::string words = "the indexer holds no manifest of digest ";
      words.append(digest).append(" yet");
      return Parsed{.err = std::move(words)};
    }
    return Parsed{.err = raw.error().Text()};
  }
  Parsed parsed;
  if (Result<delivery::Manifest> record = delivery::DecodeManifest(*raw); !record) {
    parsed.err = record.error().Text();
  } else {
    parsed.module = std::move(record->Module);
    Result<sdk::catalogue::Manifest> m = sdk::catalogue::ParseManifestForInputs(record->JSON);
    if (m) {
      parsed.manifest = std::make_shared<const sdk::catalogue::Manifest>(std::move(*m));
    } else {
      parsed.err = m.error().Text();
    }
  }
  std::lock_guard lock(mu_);
  // The lock was free during the read, so another caller may have stored this digest meanwhile;
  // try_emplace keeps the first, and both share it.
  return manifests_.try_emplace(std::string(digest), std::move(parsed)).first->second;
}

Assigned Mirror::AssignedView() const {
  Assigned out;
  for (const auto& [key, bytes] : Walk(kAssignmentsBucket)) {
    Assignment a;
    if (!platform::json::Unmarshal(*bytes, a) || !a.Open()) continue;
    out.byNode[a.Node].push_back(a.Module);
    std::string nm;
    nm.reserve(a.Node.size() + 1 + a.Module.size());
    nm.append(a.Node).append(".").append(a.Module);
    // The record is moved last, after byNode and the joined name have copied from it. If two open
    // records name the same pair, the later key's stays.
    out.open.insert_or_assign(std::move(nm), std::move(a));
  }
  for (auto& [node, modules] : out.byNode) std::sort(modules.begin(), modules.end());
  return out;
}

}  // namespace vorl::assigner
