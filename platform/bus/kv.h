// Key-value buckets and their watches.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/bus/jetstream.h"

namespace vorl::platform::bus {

enum class Op { Put, Delete, Purge };

struct Entry {
  std::string key{};
  std::string value{};
  uint64_t revision = 0;
  Op op = Op::Put;
};

struct WatchOptions {
  // Every stored revision, delete markers included, instead of the newest
  // entry of each key.
  bool includeHistory = false;
  // Keys, revisions and operations only; values come empty.
  bool metaOnly = false;
  // How often the bus tells an idle watch it is still there; 0 keeps the
  // client's 5 s. The client misses two in a row when the server that serves
  // the watch is gone, and starts the watch again by itself from where it
  // stood, on a server still there: a short heartbeat makes that quick.
  int64_t heartbeatMillis = 0;
  // Called on the client's task with its asynchronous errors about this
  // watch (a missed heartbeat above all), instead of the connection's
  // error handler.
  std::function<void(const Error&)> onTrouble{};
};

class Watcher;

// A write started without waiting for it (KeyValue::PutAsync): many may be
// under way at once, each costing no task. Wait gives its revision; a write
// nobody waits for is still made.
class PendingWrite {
 public:
  PendingWrite() = default;
  // The revision the bucket gave, the write's error, or ctx's error (the
  // write is then no longer waited for).
  Result<uint64_t> Wait(const Context& ctx) const;

  // The shared state behind the handle (opaque outside this layer).
  struct Rep;

 private:
  friend class KeyValue;
  explicit PendingWrite(std::shared_ptr<Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<Rep> rep_;
};

// A bound bucket. Every call waits until it is done, ctx ends, or the
// JetStream context's wait passes, whichever is first.
class KeyValue {
 public:
  KeyValue() = default;

  const std::string& Bucket() const;

  // The newest entry of the key; a missing or deleted key gives an error
  // that IsNotFound knows.
  Result<Entry> Get(const Context& ctx, const std::string& key) const;
  // Writes only a key that holds no value (never written, or deleted); an
  // existing key gives an error that IsWrongLastSequence knows.
  Result<uint64_t> Create(const Context& ctx, const std::string& key, std::string_view value) const;
  // Writes only when the key's newest revision is `last`; otherwise an
  // error that IsWrongLastSequence knows.
  Result<uint64_t> Update(const Context& ctx, const std::string& key, std::string_view value, uint64_t last) const;
  Result<uint64_t> Put(const Context& ctx, const std::string& key, std::string_view value) const;
  // Starts the same write; its time limit is counted from now.
  PendingWrite PutAsync(const Context& ctx, const std::string& key, std::string_view value) const;
  // Writes a delete marker; a missing key is no error.
  Status Delete(const Context& ctx, const std::string& key) const;
  // The keys that hold a value, in ascending byte order.
  Result<std::vector<std::string>> Keys(const Context& ctx) const;

  // Watches the keys matching pattern (">" for all): first the newest entry
  // of each matching key (every revision with includeHistory), then the end
  // of the replay, then every change.
  Result<Watcher> Watch(const Context& ctx, const std::string& pattern, const WatchOptions& opts = {}) const;

  // The shared state behind the handle (opaque outside this layer).
  struct Rep;

 private:
  friend class JetStream;
  friend class Watcher;
  explicit KeyValue(std::shared_ptr<Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<Rep> rep_;
};

class Watcher {
 public:
  Watcher() = default;

  // The next entry; nothing (std::nullopt) marks the end of the replay.
  // Waits until an entry comes, timeoutMillis pass (-1: no limit; an error
  // that IsTimeout knows), or ctx ends (its error). The client cannot wake
  // a waiting watch except by stopping it, so a ctx that ends during the
  // wait stops the watch for good. A closed connection gives an error that
  // IsClosed knows; a stopped watch, ErrStopped. A watch that hears nothing
  // for two seconds asks the server for its bucket's stream: one deleted,
  // or made again since the watch began, ends the watch with an error.
  Result<std::optional<Entry>> Next(const Context& ctx, int64_t timeoutMillis = -1) const;

  // Stops the watch from any task; a waiting Next returns.
  void Stop() const;

  // The shared state behind the handle (opaque outside this layer).
  struct Rep;

 private:
  friend class KeyValue;
  explicit Watcher(std::shared_ptr<Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<Rep> rep_;
};

// The error of Next on a watch that was stopped.
extern const Error ErrStopped;  // "the watch was stopped"

}  // namespace vorl::platform::bus
