// The follow loop: one watcher task per mirrored bucket stores what it hears
// into the mirror and wakes the loop; once every watch has delivered its
// current values the loop runs one pass per wake, one at a time, until the
// context ends or a watch fails. The one thing that runs on a timer is the
// pass after a pass whose writes the bus did not take, so that a decided
// record is written even when nothing else changes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cmd/vorl-delivery-assigner/mirror.h"
#include "platform/bus/kv.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/task/task.h"

namespace vorl::assigner {

using LogFn = std::function<void(const std::string&)>;

// Where the passes' writes go when they do not go to the bus: benchmarks
// and the passes' own tests hand one in. No value is a delete. It answers
// at once.
using WriteSink =
    std::function<Status(const std::string& bucket, const std::string& key, const std::optional<std::string>& value)>;

// The passes' writes to the own buckets. Writes are pipelined: Put starts
// the write and Flush waits for every write under way, storing each one the
// bus took into the mirror and logging each one it refused. A failed write
// leaves the mirror as it was, so the next pass computes the same record
// and writes it again. The pass flushes at the end of every step, and a step
// flushes before it reads back what it wrote.
class Writes {
 public:
  Writes(const ByName<platform::bus::KeyValue>* buckets, Mirror* mirror, LogFn log, WriteSink sink = {})
      : buckets_(buckets), mirror_(mirror), log_(std::move(log)), sink_(std::move(sink)) {}
  Writes(const Writes&) = delete;
  Writes& operator=(const Writes&) = delete;

  // Writes the encoder's bytes under the key unconditionally.
  void Put(const Context& ctx, const std::string& bucket, const std::string& key,
           const std::function<Result<std::string>()>& encode);
  // Deletes a key the mirror holds; one it does not hold sends nothing.
  // Flushes first, so a delete never overtakes a write of the same key.
  void Remove(const Context& ctx, const std::string& bucket, const std::string& key);
  // Waits for every write under way.
  void Flush(const Context& ctx);
  // How many writes are under way.
  size_t Pending() const { return pending_.size(); }
  // How many writes and deletes the bus has refused so far (not counting
  // those cut short by the end of their context).
  uint64_t Failed() const { return failed_; }

 private:
  struct Underway {
    std::string bucket, key, bytes;
    platform::bus::PendingWrite write;
  };
  const ByName<platform::bus::KeyValue>* buckets_;
  Mirror* mirror_;
  LogFn log_;
  WriteSink sink_;
  std::vector<Underway> pending_;
  uint64_t failed_ = 0;
};

// The waits before the passes that write again what the bus refused: the
// first is short, each next one twice the last, up to a bound; a pass whose
// writes were all taken starts the row again.
class Backoff {
 public:
  using Duration = std::chrono::milliseconds;
  Backoff(Duration first, Duration most) : first_(first), most_(most), next_(first) {}
  // The wait before the next pass, growing.
  Duration Next();
  void Reset() { next_ = first_; }

 private:
  Duration first_, most_, next_;
};

class Follower {
 public:
  // The watcher tasks end with the context they were started with, or when
  // the follower goes.
  Follower(Mirror& mirror, LogFn log);
  ~Follower();
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  // Wakes the loop: at most one wake waits, so wakes heard during a pass
  // fold into one more pass. Never blocks; any task may call it.
  std::function<void()> WakeFn();

  // Watches every key of kv and starts its watcher task. `mayEnd` marks the
  // watch whose end the program survives (the puts bucket's): its end is
  // logged and PutsEnded turns true instead of ending the loop. A watch that
  // stalls (the client misses its heartbeats) is logged once.
  Status Start(const Context& ctx, const platform::bus::KeyValue& kv, const platform::bus::WatchOptions& opts,
               bool mayEnd = false);

  // Waits for the current values of every started watch, wakes once and then
  // runs pass on each wake. A pass that gives true had writes the bus
  // refused: one more pass follows after the back-off's next wait, unless a
  // wake brings it sooner. No error when ctx ended; else the end of a watch.
  Status Run(const Context& ctx, const std::function<bool(const Context&)>& pass, Backoff backoff);
  // The same with passes that are never followed by another of their own.
  Status Run(const Context& ctx, const std::function<void(const Context&)>& pass);

  // Whether the watch started with mayEnd has ended.
  bool PutsEnded() const;

 private:
  void watch(const Context& ctx, platform::bus::Watcher watcher, std::string bucket, bool mayEnd,
             std::atomic<bool>& stalled);
  void wake();
  void report(std::optional<Error> end);
  void settle();

  Mirror& mirror_;
  LogFn log_;
  platform::context::Notifier signal_;
  mutable std::mutex mu_;
  size_t started_ = 0;
  size_t settled_ = 0;
  bool dirty_ = false;
  std::deque<Error> errs_;
  bool putsEnded_ = false;
  // Declared last: its tasks are stopped and joined before the rest goes.
  platform::task::Group tasks_;
};

}  // namespace vorl::assigner
