// Cancellable contexts: a call that may wait takes a Context and gives up
// when it ends. A context ends when it is cancelled (with a cause or
// without), when its deadline passes, or when its parent ends; the end runs
// the hooks registered with AfterDone, which is how a blocking client call
// on another task is interrupted.
//
// Also here: the small pieces that select-style waits are built from — a
// Notifier that several sources poke, and the capacity-one Wake.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/errors/errors.h"

namespace vorl::platform::context {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

// The error of a context that was cancelled.
extern const Error ErrCanceled;  // "context canceled"
// The error of a context whose deadline passed.
extern const Error ErrDeadlineExceeded;  // "context deadline exceeded"

namespace detail {
struct State;
}

// The handle of one registration made with AfterDone.
class Stop {
 public:
  Stop() = default;
  // Unregisters the hook. True when this call kept it from running; false
  // when it has run, is running, or was stopped already.
  bool operator()();

 private:
  friend class Context;
  Stop(std::weak_ptr<detail::State> state, uint64_t id) : state_(std::move(state)), id_(id) {}
  std::weak_ptr<detail::State> state_;
  uint64_t id_ = 0;
};

class Context;
using CancelFunc = std::function<void()>;
// Cancels with a cause; no cause (std::nullopt) means ErrCanceled.
using CancelCauseFunc = std::function<void(std::optional<Error>)>;

// A shared handle: copies are the same context. Every member may be called
// from any task.
class Context {
 public:
  // The root: never ends, has no deadline. A default Context is Background.
  Context() = default;
  static Context Background() { return Context(); }

  // Nothing while the context lives; ErrCanceled or ErrDeadlineExceeded
  // once it has ended.
  std::optional<Error> Err() const;
  // Why it ended: the cause given to the cancel function (or the parent's
  // cause when it ended with its parent), else the same as Err().
  std::optional<Error> Cause() const;
  bool IsDone() const { return Err().has_value(); }
  // The deadline, counting those of the parents.
  std::optional<TimePoint> Deadline() const;

  // Waiting for the end.
  class DoneSignal {
   public:
    void Wait() const;
    // True when the context ended before the time passed.
    bool WaitUntil(TimePoint t) const;
    bool WaitFor(Duration d) const { return WaitUntil(Clock::now() + d); }
    bool Ready() const;

   private:
    friend class Context;
    explicit DoneSignal(std::shared_ptr<detail::State> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::State> state_;
  };
  DoneSignal Done() const { return DoneSignal(state_); }

  // Runs f once the context has ended. f runs on the task that ends the
  // context (the canceller, or the timer task for a deadline), after the
  // context's own lock is released; when the context has already ended, f
  // runs at once on the calling task. Keep f short: it must not wait. A
  // Background context never ends, so f is dropped.
  Stop AfterDone(std::function<void()> f) const;

  // Milliseconds until the deadline, at least 1 while the deadline lies
  // ahead (0 once it passed); `fallback` when there is no deadline. The
  // form a client timeout takes.
  int64_t RemainingMillis(int64_t fallback) const;

  // Whether the two handles are the same context.
  bool operator==(const Context& o) const { return state_ == o.state_; }

 private:
  friend std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context& parent, TimePoint deadline);
  explicit Context(std::shared_ptr<detail::State> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::State> state_;  // null for Background
};

// A child that ends with its parent or when the returned function is called.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// The same, but the cancel function takes the cause that Cause() reports.
std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent);
// A child that also ends at the deadline (ErrDeadlineExceeded). A deadline
// later than the parent's changes nothing but still gives a cancel function.
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, TimePoint deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration timeout);

// A condition several sources notify. A waiter reads the ticket, checks
// what it waits for, and then waits for a notification newer than its
// ticket, so a notification between the check and the wait is never lost.
// A shared handle: copies are the same notifier.
class Notifier {
 public:
  Notifier();
  uint64_t Ticket() const;
  void Notify() const;
  // Until a notification after `ticket`.
  void WaitAfter(uint64_t ticket) const;
  // The same with a limit; false when the time passed first.
  bool WaitAfterUntil(uint64_t ticket, TimePoint t) const;

  // Notifies this notifier when ctx ends; stop the returned handle when the
  // wait is over.
  Stop NotifyWhenDone(const Context& ctx) const;

 private:
  struct Rep {
    std::mutex mu;
    std::condition_variable cv;
    uint64_t generation = 0;
  };
  std::shared_ptr<Rep> rep_;
};

// A wake-up of capacity one: any number of sends before a receive make one
// wake, and the sender never blocks. A shared handle.
class Wake {
 public:
  Wake() = default;
  void Send() const;
  // Takes a pending wake, without waiting.
  bool TryReceive() const;
  // Waits for a wake or the end of ctx: true when it took a wake (a pending
  // wake is taken even when ctx has ended), false when ctx ended with none.
  bool Receive(const Context& ctx) const;

 private:
  struct Rep {
    std::mutex mu;
    bool pending = false;
    Notifier notifier;
  };
  std::shared_ptr<Rep> rep_ = std::make_shared<Rep>();
};

}  // namespace vorl::platform::context
