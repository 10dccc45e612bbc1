#include "cmd/vorl-delivery-assigner/mirror.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/bus/status.h"
#include "platform/json/codec.h"
#include "sdk/catalogue/strict_reader.h"
#include "sdk/delivery/have.h"
#include "sdk/delivery/keys.h"
#include "sdk/delivery/manifest.h"


namespace vorl::assigner {

namespace delivery = sdk::delivery;

const Error ErrNotThere = Error::Sentinel("no such key");

Getter KVGetter(platform::bus::KeyValue kv) {
  return [kv = std::move(kv)](const Context& ctx, const std::string& key) -> Result<std::string> {
    Result<platform::bus::Entry> e = kv.Get(ctx, key);
    if (!e) {
      if (platform::bus::IsNotFound(e.error())) return Fail(ErrNotThere);
      return Fail(e.error());
    }
    return std::move(e->value);
  };
}

namespace {

// The fingerprint a have record reports running healthy, if it does.
std::optional<std::string> healthyFingerprint(std::string_view bytes) {
  Result<delivery::Have> have = delivery::DecodeHave(bytes);
  if (!have || have->FP.empty() || have->Phase != "running" || have->Health != "ok") return std::nullopt;
  return std::move(have->FP);
}

}  // namespace

World::Bucket* World::bucketLocked(std::string_view bucket) {
  auto it = buckets_.find(bucket);
  if (it == buckets_.end()) it = buckets_.emplace(std::string(bucket), Bucket{}).first;
  return &it->second;
}

const World::Bucket* World::findLocked(std::string_view bucket) const {
  auto it = buckets_.find(bucket);
  return it == buckets_.end() ? nullptr : &it->second;
}

const World::Slot* World::slotLocked(std::string_view bucket, std::string_view key) const {
  const Bucket* b = findLocked(bucket);
  if (!b) return nullptr;
  auto it = b->slots.find(key);
  return it == b->slots.end() ? nullptr : &it->second;
}

void World::Put(std::string_view bucket, std::string_view key, std::optional<std::string> value) {
  // Everything that costs is done before the lock: the shared bytes and the
  // have record's decode.
  Bytes stored;
  std::optional<std::string> healthy;
  if (value) {
    if (bucket == kHaveBucket) healthy = healthyFingerprint(*value);
    // A value encoded by appending may hold twice its bytes; the mirror
    // keeps it for long, so it keeps only the bytes.
    value->shrink_to_fit();
    stored = std::make_shared<const std::string>(std::move(*value));
  }

  std::lock_guard lock(mu_);
  Bucket* b = bucketLocked(bucket);
  auto it = b->slots.find(key);
  if (it == b->slots.end()) {
    // A delete of a key never stored is a change too once the journal is
    // kept, so it gets a slot the journal can name; Walk and Read pass over
    // it.
    if (!stored && !journaling_) return;
    it = b->slots.emplace(std::string(key), Slot{}).first;
  }
  Slot& slot = it->second;
  if (journaling_ && !slot.journaled) {
    slot.journaled = 1;
    b->changed.push_back(it);
  }
  if (!stored) {
    // The count of a deleted key stays, so its slot does.
    slot.value = nullptr;
    return;
  }
  slot.value = std::move(stored);
  ++slot.changes;
  if (healthy) {
    const char32_t id = fingerprintIdLocked(std::move(*healthy));
    History& history = makeHistoryLocked(slot, it->first);
    std::erase(history, id);
    history.push_back(id);
  }
}

const World::History* World::historyLocked(const Slot& slot, std::string_view key) const {
  if (slot.history == kSpilled) return &spilled_.find(key)->second;
  return slot.history == 0 ? nullptr : &histories_[slot.history - 1];
}

World::History& World::makeHistoryLocked(Slot& slot, std::string_view key) {
  if (slot.history == kSpilled) return spilled_.find(key)->second;
  if (slot.history != 0) return histories_[slot.history - 1];
  if (histories_.size() + 1 < kSpilled) {
    slot.history = histories_.size() + 1;
    return histories_.emplace_back();
  }
  slot.history = kSpilled;
  return spilled_.try_emplace(std::string(key)).first->second;
}

uint32_t World::fingerprintIdLocked(std::string fingerprint) {
  if (auto it = fingerprintIds_.find(fingerprint); it != fingerprintIds_.end()) return it->second;
  const auto id = static_cast<uint32_t>(fingerprints_.size());
  fingerprintIds_.emplace(fingerprints_.emplace_back(std::move(fingerprint)), id);
  return id;
}

bool World::firstDrainLocked(Journal& out) {
  if (journaling_) return false;
  journaling_ = true;
  out.all = true;
  return true;
}

void World::takeLocked(std::string_view name, Bucket& b, std::string_view suffix, Journal& out) {
  if (b.changed.empty()) return;
  std::vector<std::string_view> keys;
  auto kept = b.changed.begin();
  for (Slots::iterator it : b.changed) {
    if (!it->first.ends_with(suffix)) {
      *kept++ = it;
      continue;
    }
    it->second.journaled = 0;
    keys.push_back(it->first);
  }
  b.changed.erase(kept, b.changed.end());
  if (keys.empty()) return;
  std::sort(keys.begin(), keys.end());
  out.keys.emplace(std::string(name), std::move(keys));
}

World::Journal World::Drain() {
  Journal out;
  std::lock_guard lock(mu_);
  if (firstDrainLocked(out)) return out;
  for (auto& [name, b] : buckets_) takeLocked(name, b, "", out);
  return out;
}

World::Journal World::Drain(std::initializer_list<std::string_view> buckets) {
  Journal out;
  std::lock_guard lock(mu_);
  if (firstDrainLocked(out)) return out;
  for (std::string_view bucket : buckets) {
    if (auto it = buckets_.find(bucket); it != buckets_.end()) takeLocked(it->first, it->second, "", out);
  }
  return out;
}

World::Journal World::Drain(std::string_view bucket, std::string_view suffix) {
  Journal out;
  std::lock_guard lock(mu_);
  if (firstDrainLocked(out)) return out;
  if (auto it = buckets_.find(bucket); it != buckets_.end()) takeLocked(it->first, it->second, suffix, out);
  return out;
}

std::vector<World::Held> World::Walk(std::string_view bucket) const {
  // Under the lock only the handles are taken: a slot is never removed and
  // a map key never changes, so the keys may be viewed after the lock is
  // released while watchers go on storing.
  std::vector<Held> held;
  std::lock_guard lock(mu_);
  const Bucket* b = findLocked(bucket);
  if (!b) return held;
  held.reserve(b->slots.size());
  for (const auto& [key, slot] : b->slots) {
    if (slot.value) held.push_back({key, slot.value});
  }
  return held;
}

ByName<Bytes> World::Read(std::string_view bucket) const {
  ByName<Bytes> out;
  // In key order, so each one goes in at the end without a search.
  for (Held& h : Walk(bucket)) out.emplace_hint(out.end(), h.key, std::move(h.value));
  return out;
}

Bytes World::Value(std::string_view bucket, std::string_view key) const {
  std::lock_guard lock(mu_);
  const Slot* s = slotLocked(bucket, key);
  return s ? s->value : nullptr;
}

bool World::Has(std::string_view bucket, std::string_view key) const { return Value(bucket, key) != nullptr; }

uint64_t World::Changed(std::string_view bucket, std::string_view key) const {
  std::lock_guard lock(mu_);
  const Slot* s = slotLocked(bucket, key);
  return s ? s->changes : 0;
}

std::string World::LastHealthy(std::string_view node, std::string_view module, std::string_view fingerprint) const {
  Result<std::string> key = delivery::HaveKey(node, module);
  if (!key) return {};
  std::lock_guard lock(mu_);
  const Slot* s = slotLocked(kHaveBucket, *key);
  if (!s) return {};
  const History* history = historyLocked(*s, *key);
  if (!history) return {};
  for (auto id = history->rbegin(); id != history->rend(); ++id) {
    if (const std::string& fp = fingerprints_[*id]; fp != fingerprint) return fp;
  }
  return {};
}

Parsed World::Manifest(const Context& ctx, const Getter& get, std::string_view digest) {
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
  return manifests_.try_emplace(std::string(digest), std::move(parsed)).first->second;
}

Assigned World::AssignedView() const {
  Assigned out;
  for (const auto& [key, bytes] : Walk(kAssignmentsBucket)) {
    Assignment a;
    if (!platform::json::Unmarshal(*bytes, a) || !a.Open()) continue;
    out.byNode[a.Node].push_back(a.Module);
    std::string nm;
    nm.reserve(a.Node.size() + 1 + a.Module.size());
    nm.append(a.Node).append(".").append(a.Module);
    out.open.insert_or_assign(std::move(nm), std::move(a));
  }
  for (auto& [node, modules] : out.byNode) std::sort(modules.begin(), modules.end());
  return out;
}

}  // namespace vorl::assigner
