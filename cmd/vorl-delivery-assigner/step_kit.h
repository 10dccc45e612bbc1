// What every step of a pass is handed, and all that the steps share: the
// mirror they read, the pass's writes, its log and clock, and the memo of
// the conditions said. A step keeps whatever else it needs from one pass to
// the next itself and is given the views it reads by the pass.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "cmd/vorl-delivery-assigner/loop.h"
#include "cmd/vorl-delivery-assigner/mirror.h"
#include "platform/bus/kv.h"
#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "sdk/asks/condition.h"

namespace vorl::assigner {

// Publishes one operator condition; made by the start-up from the first
// connection.
using SayFn = std::function<Status(const sdk::asks::Condition&)>;
// A pass's clock; unset, the system time.
using ClockFn = std::function<platform::clock::Time()>;
// Told of each key a module's decision reads straight from the mirror.
using DecisionReadFn = std::function<void(std::string_view module, std::string_view bucket, std::string_view key)>;

// The conditions said in this process.
struct Conditions {
  // May be empty: then no condition is said and none is memoised.
  SayFn say;
  // Memo keys of the condition events said.
  std::set<std::string, std::less<>> said;
};

class StepKit {
 public:
  // Every line logged is counted, and the writes' failures apart as well: a
  // module whose wants logged anything is decided again at the next pass,
  // and a write that failed has every module decided again, so whatever is
  // retried by recomputing is retried as before.
  StepKit(const ByName<platform::bus::KeyValue>* bound, Mirror* mirrored, LogFn log, WriteSink sink, SayFn say,
          ClockFn now)
      : buckets(bound),
        mirror(*mirrored),
        conditions{std::move(say), {}},
        out_(std::move(log)),
        now_(std::move(now)),
        writes_(
            bound, mirrored,
            [this](const std::string& line) {
              ++failedWrites_;
              this->log(line);
            },
            std::move(sink)) {}
  StepKit(const StepKit&) = delete;
  StepKit& operator=(const StepKit&) = delete;

  // The bound buckets; null or without a bucket when it is not bound.
  const ByName<platform::bus::KeyValue>* buckets;
  Mirror& mirror;
  Conditions conditions;

  void log(const std::string& line) {
    ++lines_;
    out_(line);
  }
  platform::clock::Time clock() const { return now_ ? now_() : platform::clock::Time::Now(); }
  void setClock(ClockFn now) { now_ = std::move(now); }

  // A record written to an own bucket, on success into the mirror as well;
  // a failure is logged and made again by a later pass.
  void put(const Context& ctx, std::string_view bucket, const std::string& key,
           const std::function<Result<std::string>()>& encode) {
    writes_.Put(ctx, std::string(bucket), key, encode);
  }
  void remove(const Context& ctx, std::string_view bucket, const std::string& key) {
    writes_.Remove(ctx, std::string(bucket), key);
  }
  // Waits for the writes under way and stores the taken ones in the mirror.
  void flush(const Context& ctx) { writes_.Flush(ctx); }

  // How many lines were logged, and how many writes failed, since start.
  uint64_t lines() const { return lines_; }
  uint64_t failedWrites() const { return failedWrites_; }
  // How many writes and deletes the bus refused since start.
  uint64_t refusedWrites() const { return writes_.Failed(); }

 private:
  LogFn out_;
  ClockFn now_;
  uint64_t lines_ = 0;
  uint64_t failedWrites_ = 0;
  Writes writes_;
};

}  // namespace vorl::assigner
