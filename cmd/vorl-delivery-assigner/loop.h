// The follow loop: one watcher task per mirrored bucket stores what it hears
// into the mirror and wakes the loop; once every watch has delivered its
// current values the loop runs one pass per wake, one at a time, until the
// context ends or a watch fails. Nothing runs on a timer.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cmd/vorl-delivery-assigner/mirror.h"
#include "platform/bus/kv.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/task/task.h"

namespace vorl::assigner {

using LogFn = std::function<void(const std::string&)>;

// The passes' writes to the own buckets. A write that succeeds is stored
// into the mirror at once, before its echo comes back through the watch; a
// failed one leaves the mirror as it was, so the next pass computes the
// same record and writes it again.
struct Writes {
  const ByName<platform::bus::KeyValue>* buckets = nullptr;
  World* world = nullptr;
  LogFn log{};

  // Writes the encoder's bytes under the key unconditionally.
  void Put(const Context& ctx, const std::string& bucket, const std::string& key,
           const std::function<Result<std::string>()>& encode) const;
  // Deletes a key the mirror holds; one it does not hold sends nothing.
  void Remove(const Context& ctx, const std::string& bucket, const std::string& key) const;
};

class Follower {
 public:
  // The watcher tasks end with the context they were started with, or when
  // the follower goes.
  Follower(World& world, LogFn log);
  ~Follower();
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  // Wakes the loop: at most one wake waits, so wakes heard during a pass
  // fold into one more pass. Never blocks; any task may call it.
  std::function<void()> WakeFn();

  // Watches every key of kv and starts its watcher task. `mayEnd` marks the
  // watch whose end the program survives (the puts bucket's): its end is
  // logged and PutsEnded turns true instead of ending the loop.
  Status Start(const Context& ctx, const platform::bus::KeyValue& kv, const platform::bus::WatchOptions& opts,
               bool mayEnd = false);

  // Waits for the current values of every started watch, wakes once and then
  // runs pass on each wake. No error when ctx ended; else the end of a watch.
  Status Run(const Context& ctx, const std::function<void(const Context&)>& pass);

  // Whether the watch started with mayEnd has ended.
  bool PutsEnded() const;

 private:
  void watch(const Context& ctx, platform::bus::Watcher watcher, std::string bucket, bool mayEnd);
  void wake();
  void report(std::optional<Error> end);
  void settle();

  World& world_;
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
