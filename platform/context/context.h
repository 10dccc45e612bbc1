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

// The handle of one registration made with AfterDone. It unregisters the
// hook when it leaves scope; Release keeps the hook registered for good.
class [[nodiscard]] Stop {
 public:
  Stop() = default;
  Stop(Stop&& o) noexcept : state_(std::move(o.state_)), id_(std::exchange(o.id_, 0)) {}
  Stop& operator=(Stop&& o) noexcept {
    if (this != &o) {
      (void)(*this)();
      state_ = std::move(o.state_);
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  Stop(const Stop&) = delete;
  Stop& operator=(const Stop&) = delete;
  ~Stop() { (void)(*this)(); }

  // Unregisters the hook. True when this call kept it from running; false
  // when it has run, is running, or was stopped already.
  bool operator()();
  // Lets the hook stay registered; this handle no longer stops it.
  void Release() {
    state_.reset();
    id_ = 0;
  }

 private:
  friend class Context;
  Stop(std::weak_ptr<detail::State> state, uint64_t id) : state_(std::move(state)), id_(id) {}
  std::weak_ptr<detail::State> state_;
  uint64_t id_ = 0;
};

class Context;
class CancelFunc;

// Cancels its context with a cause; no cause (std::nullopt) means
// ErrCanceled. Move-only: it cancels when it leaves scope, unless Release
// was called (the context then ends only by its parent or its deadline).
class [[nodiscard]] CancelCauseFunc {
 public:
  CancelCauseFunc() = default;
  CancelCauseFunc(CancelCauseFunc&&) noexcept = default;
  CancelCauseFunc& operator=(CancelCauseFunc&& o) noexcept {
    if (this != &o) {
      (*this)(std::nullopt);
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~CancelCauseFunc() { (*this)(std::nullopt); }

  void operator()(std::optional<Error> cause) const;
  void Release() { state_.reset(); }
  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  friend class CancelFunc;
  friend std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent);
  explicit CancelCauseFunc(std::shared_ptr<detail::State> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::State> state_;
};

// The same without a cause.
class [[nodiscard]] CancelFunc {
 public:
  CancelFunc() = default;
  explicit CancelFunc(CancelCauseFunc&& f) noexcept : f_(std::move(f)) {}
  CancelFunc(CancelFunc&&) noexcept = default;
  CancelFunc& operator=(CancelFunc&&) noexcept = default;

  void operator()() const { f_(std::nullopt); }
  void Release() { f_.Release(); }
  explicit operator bool() const { return static_cast<bool>(f_); }

 private:
  CancelCauseFunc f_;
};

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
  // The returned handle unregisters f when it leaves scope.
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

  // Notifies this notifier when ctx ends, until the returned handle is
  // stopped or leaves scope.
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
