// The assigner's in-memory mirror of the buckets it watches. Watcher tasks
// store what they hear; the passes store their own successful writes and
// read everything else through the decoded views. The one mutex is held
// only to copy handles in or out: decoding, parsing and bus reads happen
// outside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cmd/vorl-delivery-assigner/interned.h"
#include "platform/bus/kv.h"
#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "platform/json/time_codec.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::assigner {

using platform::context::Context;

// A stored value. Never changed once stored, so views hand it out without
// copying the bytes.
using Bytes = std::shared_ptr<const std::string>;
template <class V>
using ByName = std::map<std::string, V, std::less<>>;

// Reads one key of one bucket from the bus.
using Getter = std::function<Result<std::string>(const Context&, const std::string& key)>;

// What a getter gives for a key the bucket does not hold.
extern const Error ErrNotThere;  // "no such key"

// A getter on a bound bucket.
Getter KVGetter(platform::bus::KeyValue kv);

// One manifest read by digest.
struct Parsed {
  // The module the indexer's record names; empty when the record did not
  // decode.
  std::string module{};
  // Set exactly when the manifest was read; shared with the cache.
  std::shared_ptr<const sdk::catalogue::Manifest> manifest{};
  // Why the manifest cannot be used; empty when it was read.
  std::string err{};
};

// The controller's assignment record as the assigner reads it.
struct Assignment {
  std::string Node;
  std::string Module;
  std::string Build;
  platform::clock::Time Ended;
  std::string State;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("node", &Assignment::Node), json::Field("module", &Assignment::Module),
                        json::Field("build", &Assignment::Build), json::Field("ended", &Assignment::Ended),
                        json::Field("state", &Assignment::State));
  }

  bool Open() const { return !Node.empty() && !Module.empty() && Ended.IsZero() && State.empty(); }
};

struct Assigned {
  // Node to its open modules, sorted bytewise.
  ByName<std::vector<std::string>> byNode;
  // Node "." module to the open assignment.
  ByName<Assignment> open;
};

class Mirror {
 public:
  Mirror() = default;
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;

  // Stores the value under the key; no value removes the key. An empty
  // value is stored.
  void Put(std::string_view bucket, std::string_view key, std::optional<std::string> value);

  // Raw reads.
  ByName<Bytes> Read(std::string_view bucket) const;
  // The same values in key order, without a copy of any key: each key views
  // the mirror's own, which stays for the life of the mirror. For the views,
  // which only walk them once.
  struct Held {
    std::string_view key;
    Bytes value;
  };
  std::vector<Held> Walk(std::string_view bucket) const;
  Bytes Value(std::string_view bucket, std::string_view key) const;
  bool Has(std::string_view bucket, std::string_view key) const;
  // How many values were stored for the key since start.
  uint64_t Changed(std::string_view bucket, std::string_view key) const;
  // The newest fingerprint the node ran healthy with the module that is not
  // `fingerprint`; empty when there is none.
  std::string LastHealthy(std::string_view node, std::string_view module, std::string_view fingerprint) const;

  // The keys stored or removed since the last drain, by bucket, each once
  // and in key order. Every Put records its key, whoever stores it, from the
  // first drain on: until then nobody has read the mirror, so the first
  // drain says only that everything changed (`all`), and its taker reads the
  // whole mirror. A key views the mirror's own, which stays for the life of
  // the mirror; a drain costs the number of changes, never a bucket's size.
  struct Journal {
    bool all = false;
    ByName<std::vector<std::string_view>> keys;
    bool empty() const { return !all && keys.empty(); }
  };
  Journal Drain();
  // The same for these buckets alone; the others' changes stay for Drain.
  Journal Drain(std::initializer_list<std::string_view> buckets);
  // The same for the keys of one bucket that end in suffix.
  Journal Drain(std::string_view bucket, std::string_view suffix);

  // Where a reader of the journal stands, for Since.
  struct Seen {
    uint64_t journaled = 0;
    uint64_t drains = ~uint64_t{0};
    // A bucket's name to how many of its changes were given.
    std::vector<std::pair<std::string_view, size_t>> at;
  };
  // The changes the journal took since seen was last brought up, left in it
  // for a drain to take; brings seen up. A first look, or one after a drain,
  // gives every change the journal holds. With nothing stored since, it costs
  // an atomic read; else the changes it gives.
  Journal Since(Seen& seen) const;

  // Told of the key of every Value, Has, Changed and LastHealthy while set:
  // the check that the views route every key a decision reads uses it. Set
  // by the task that reads, between its reads.
  using ReadHook = std::function<void(std::string_view bucket, std::string_view key)>;
  void SetReadHook(ReadHook hook) { readHook_ = std::move(hook); }

  // Decoded views; a record that does not decode, or whose key does not
  // parse, is left out.
  Parsed Manifest(const Context& ctx, const Getter& get, std::string_view digest);
  Assigned AssignedView() const;

 private:
  // One key: its value (none once deleted), how many values were stored
  // for it, whether the journal holds it and, for a have key, where its
  // healthy history is. All of it lives beside the value, so a key is kept
  // once. A slot, once made, stays where it is for the life of the mirror,
  // and so do its key's bytes.
  struct Slot {
    std::string_view key;
    Bytes value;
    uint64_t changes : 40 = 0;
    uint64_t journaled : 1 = 0;
    // 1 + the index into histories_; 0 for none, kSpilled for spilled_.
    uint64_t history : 23 = 0;
  };
  static constexpr uint64_t kSpilled = (uint64_t{1} << 23) - 1;
  // A healthy history: fingerprint ids, oldest first, each once. Only the
  // newest two can be the newest that is not the one asked about, so no
  // more are kept, and they are held without an allocation of their own.
  using History = std::u32string;
  // One bucket's slots, found by key through an open-addressed table of
  // their indices, and walked in key order.
  struct Bucket {
    std::deque<Slot> slots;
    // Power-of-two sized; 1 + a slot's index, 0 for an empty place.
    std::vector<uint32_t> table;
    // Every slot's index; the first `sorted` in key order, the rest in the
    // order they were made, sorted in at the next walk, which may be a
    // reader's.
    mutable std::vector<uint32_t> order;
    mutable size_t sorted = 0;
    // The slots changed since the last drain, each once.
    std::vector<Slot*> changed;

    Slot* find(std::string_view key);
    const Slot* find(std::string_view key) const;
    // A new slot for a key the bucket lacks, whose bytes stay.
    Slot& add(std::string_view kept);
    // Puts the slots made since the last walk into key order.
    void sort() const;

   private:
    size_t placeOf(std::string_view key) const;
    void grow();
  };
  // Copies a new key's bytes into the key blocks, which never move.
  std::string_view keepKeyLocked(std::string_view key);
  // Takes the bucket's changes into out, those whose key ends in suffix.
  void takeLocked(std::string_view name, Bucket& b, std::string_view suffix, Journal& out);
  // The first drain's journal, which names everything.
  bool firstDrainLocked(Journal& out);
  // The slot's healthy history, null when it has none; or made.
  const History* historyLocked(const Slot& slot, std::string_view key) const;
  History& makeHistoryLocked(Slot& slot, std::string_view key);
  Bucket* bucketLocked(std::string_view bucket);
  const Bucket* findLocked(std::string_view bucket) const;
  const Slot* slotLocked(std::string_view bucket, std::string_view key) const;

  ReadHook readHook_;
  mutable std::mutex mu_;
  ByName<Bucket> buckets_;
  // The keys' bytes, in blocks filled in turn.
  std::vector<std::unique_ptr<char[]>> keyBlocks_;
  char* keyAt_ = nullptr;
  size_t keyRoom_ = 0;
  ByName<Parsed> manifests_;
  // The healthy histories, and those of keys beyond the slots' reach.
  std::deque<History> histories_;
  ByName<History> spilled_;
  // Every fingerprint a history names, once: a history holds ids.
  Interned fingerprints_;
  // Off until the first drain.
  bool journaling_ = false;
  // How many changes the journal took, and how many drains there were, from
  // start: Since's marks. The first is read without the lock.
  std::atomic<uint64_t> journaled_ = 0;
  uint64_t drains_ = 0;
};

}  // namespace vorl::assigner
