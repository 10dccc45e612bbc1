// Tasks: threads started with their failure as an error value, an executor
// that reuses idle threads and starts new ones on demand, and groups of
// tasks that a program cancels and waits for. Nothing here is detached:
// every thread is joined by the executor that started it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace vorl::platform::task {

using context::Context;

// Starts a thread running f; the caller joins it. A thread the system (or
// the test limit below) refuses is an error, and f is dropped.
Result<std::jthread> Spawn(std::move_only_function<void()> f);

// For tests: at most `n` threads of this layer alive at once (0: no limit
// but the system's). Spawns over the limit fail as the system's would.
void SetThreadLimit(int n);
// Threads this layer has started since the process began, and those of
// them alive now.
uint64_t ThreadsStarted();
int ThreadsAlive();

// Runs functions on its threads: an idle thread takes the next one, and a
// new thread is started when none is idle, without a cap (tasks may wait on
// each other). Threads idle for a while end. The destructor waits for every
// task and joins every thread.
class Executor {
 public:
  explicit Executor(std::chrono::milliseconds idle = std::chrono::seconds(10));
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;
  ~Executor();

  // Runs f on one of the threads. No thread to be had is an error, and f is
  // dropped without running.
  Status Submit(std::move_only_function<void()> f);

  // Threads alive now, and of those the ones without a task.
  size_t Threads() const;
  size_t Idle() const;

 private:
  void work();
  void reapLocked(std::vector<std::jthread>& out);

  const std::chrono::milliseconds idleLimit_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable drained_;
  std::deque<std::move_only_function<void()>> queue_;
  std::vector<std::jthread> threads_;
  std::vector<std::thread::id> finished_;  // threads that ended, to be joined
  size_t idle_ = 0;
  size_t alive_ = 0;
  bool stopping_ = false;
};

// Guards a process-wide object that exit destroys while other tasks (client
// callbacks) may still reach it. A caller enters before it uses the object
// and leaves after; the object's destructor calls Close first, which marks
// it gone and waits for the callers inside to leave, so none is inside
// while it is destroyed and none enters after. Only atomics: constant
// initialised and never destroyed, so it may be used after exit.
class ExitGuard {
 public:
  // True when the object may be used until Leave.
  bool Enter() {
    users_.fetch_add(1);
    if (!gone_.load()) return true;
    users_.fetch_sub(1);
    return false;
  }
  void Leave() { users_.fetch_sub(1); }
  void Close() {
    gone_.store(true);
    while (users_.load() != 0) std::this_thread::yield();
  }

 private:
  std::atomic<bool> gone_{false};
  std::atomic<int> users_{0};
};

// The process's executor; its threads are joined at exit.
Executor& Shared();
// Runs f on the shared executor; once the process is exiting and the
// executor is gone, an error instead.
Status Submit(std::move_only_function<void()> f);

// A set of tasks with a context of their own: Cancel ends the context, Wait
// waits until every task has returned. The destructor does both.
class Group {
 public:
  explicit Group(Executor& ex = Shared());
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  ~Group();

  // Runs f(ctx) on the executor with the group's context; after Cancel, or
  // when no thread can be had, f does not run and the error says why.
  Status Go(std::move_only_function<void(const Context&)> f);

  void Cancel();
  void Wait();
  // Cancel, then Wait.
  void Shutdown();

  const Context& ctx() const { return ctx_; }
  size_t Running() const;

 private:
  Executor& ex_;
  Context ctx_;
  context::CancelFunc cancel_;
  mutable std::mutex mu_;
  std::condition_variable done_;
  size_t running_ = 0;
  bool closed_ = false;
};

// The kit's own group: every background task of the kit (watches, the
// re-announcement, the host channel's requests) runs in it. A program
// shuts it down before it exits; exit does it otherwise.
Group& Kit();
// Runs f(ctx) in the kit's group (Group::Go); once the process is exiting
// and the group is gone, an error instead.
Status Go(std::move_only_function<void(const Context&)> f);
// The kit group's context; an ended one once the group is gone.
Context KitContext();

// The error of a Go on a group that was cancelled.
extern const Error ErrGroupClosed;  // "the task group is shut down"

}  // namespace vorl::platform::task
