/*
 * Runs functions on reusable threads and lets a caller cancel and wait for a set of them. A task
 * given to a Group is counted, wrapped and passed to Executor::Submit, which queues it for an idle
 * thread or gets a new one from Spawn; work() is the loop those threads run. Each executor and
 * each group guards its own state with its mu_, and tasks run with that lock released. The
 * process-wide executor and group are reached through exit guards, and the group is destroyed
 * before the executor whose threads it uses.
 */
#include "platform/task/task.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

namespace vorl::platform::task {

const Error ErrGroupClosed = Error::Sentinel("the task group is shut down");

namespace {

std::atomic<int> threadLimit{0};
std::atomic<int> threadsAlive{0};
std::atomic<uint64_t> threadsStarted{0};

// Counts a live thread of this layer for as long as it runs.
struct aliveMark {
  ~aliveMark() { threadsAlive.fetch_sub(1); }
};

}  // namespace

void SetThreadLimit(int n) { threadLimit.store(n); }
uint64_t ThreadsStarted() { return threadsStarted.load(); }
int ThreadsAlive() { return threadsAlive.load(); }

Result<std::jthread> Spawn(std::move_only_function<void()> f) {
  int limit = threadLimit.load();
  int alive = threadsAlive.fetch_add(1) + 1;
  // The count already includes this thread: with a limit of 1 the first Spawn sees 1 and passes, a
  // second one sees 2 and is refused.
  if (limit > 0 && alive > limit) {
    threadsAlive.fetch_sub(1);
    return Fail("starting a task: the limit of " + std::to_string(limit) + " threads is reached");
  }
  try {
    std::jthread t([f = std::move(f)]() mutable {
      // Declared before f runs, so the count drops even if f leaves by an exception.
      aliveMark mark;
      f();
    });
    threadsStarted.fetch_add(1);
    return t;
  } catch (const std::system_error& e) {
    // The thread did not start, so no aliveMark exists to take back the count made above.
    threadsAlive.fetch_sub(1);
    return Fail(std::string("starting a task: ") + e.what());
  }
}

// ---- executor -------------------------------------------------------------

Executor::Executor(std::chrono::milliseconds idle) : idleLimit_(idle) {}

Executor::~Executor() {
  std::vector<std::jthread> all;
  {
    std::unique_lock lock(mu_);
    // Queued work still runs: a caller waits for it.
    drained_.wait(lock, [&] { return queue_.empty(); });
    // Set under mu_ so that a worker sees it either before it waits or when notify_all wakes it.
    // Tasks still running finish first, and the joins below wait for them.
    stopping_ = true;
    all = std::move(threads_);
  }
  cv_.notify_all();
  for (auto& t : all) {
    if (t.joinable()) t.join();
  }
}

size_t Executor::Threads() const {
  std::lock_guard lock(mu_);
  return alive_;
}

size_t Executor::Idle() const {
  std::lock_guard lock(mu_);
  return idle_;
}

// The caller holds mu_. Handles of ended threads move to out, so that they can be joined after the
// lock is released.
void Executor::reapLocked(std::vector<std::jthread>& out) {
  if (finished_.empty()) return;
  auto gone = [&](const std::jthread& t) {
    return std::find(finished_.begin(), finished_.end(), t.get_id()) != finished_.end();
  };
  for (auto& t : threads_) {
    if (gone(t)) out.push_back(std::move(t));
  }
  // A moved-from jthread is not joinable, which marks the entries to drop.
  std::erase_if(threads_, [](const std::jthread& t) { return !t.joinable(); });
  finished_.clear();
}

Status Executor::Submit(std::move_only_function<void()> f) {
  std::vector<std::jthread> ended;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return Fail("starting a task: the executor is stopping");
    reapLocked(ended);
    // Each queued task already has an idle thread coming for it. With two idle and one queued
    // there is one to spare; with two queued there is none, and a new thread is needed.
    if (idle_ > queue_.size()) {
      queue_.push_back(std::move(f));
      cv_.notify_one();
      return Ok();
    }
  }
  // The ended threads have returned from work(); joining them is quick.
  ended.clear();
  // No idle thread: start one that takes f first. The thread is counted
  // before it runs so a quick task cannot find the executor empty.
  std::unique_lock lock(mu_);
  queue_.push_back(std::move(f));
  alive_++;
  Result<std::jthread> t = Spawn([this] { work(); });
  if (!t) {
    alive_--;
    // mu_ has been held since the push, so the last entry is still this f.
    queue_.pop_back();
    return Fail(t.error());
  }
  threads_.push_back(std::move(*t));
  return Ok();
}

void Executor::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!queue_.empty()) {
      std::move_only_function<void()> f = std::move(queue_.front());
      queue_.pop_front();
      // Wakes the destructor, which waits for an empty queue before it sets stopping_.
      if (queue_.empty()) drained_.notify_all();
      lock.unlock();
      f();
      f = nullptr;  // what f held goes before the thread counts as idle
      lock.lock();
      continue;
    }
    if (stopping_) break;
    idle_++;
    bool woken = cv_.wait_for(lock, idleLimit_, [&] { return !queue_.empty() || stopping_; });
    idle_--;
    // The wait timed out with the queue still empty under mu_, so no task is left behind.
    if (!woken) break;  // idle too long
  }
  alive_--;
  // When stopping, the destructor has taken threads_ and joins them itself.
  if (!stopping_) finished_.push_back(std::this_thread::get_id());
}

namespace {

ExitGuard sharedGuard;
ExitGuard kitGuard;

const Error errExiting = Error::Sentinel("starting a task: the process is exiting");
}  // namespace

Executor& Shared() {
  static struct holder {
    Executor ex;
    ~holder() { sharedGuard.Close(); }  // before ex is destroyed
  } h;
  return h.ex;
}

Status Submit(std::move_only_function<void()> f) {
  if (!sharedGuard.Enter()) return Fail(errExiting);
  Status st = Shared().Submit(std::move(f));
  sharedGuard.Leave();
  return st;
}

// ---- groups ---------------------------------------------------------------

Group::Group(Executor& ex) : ex_(ex) {
  auto [ctx, cancel] = context::WithCancel(Context());
  ctx_ = ctx;
  cancel_ = std::move(cancel);
}

Group::~Group() { Shutdown(); }

Status Group::Go(std::move_only_function<void(const Context&)> f) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return Fail(ErrGroupClosed);
    // Counted before the submit, so Wait cannot miss a task that is queued but not yet running.
    running_++;
  }
  Status st = ex_.Submit([this, f = std::move(f)]() mutable {
    f(ctx_);
    // Destroys what f captured before the task counts as finished, so nothing of it outlives Wait.
    f = nullptr;
    std::lock_guard lock(mu_);
    // Notifying under mu_ keeps a waiter from returning, and destroying the group, while done_ is
    // still in use.
    if (--running_ == 0) done_.notify_all();
  });
  if (!st) {
    std::lock_guard lock(mu_);
    if (--running_ == 0) done_.notify_all();
  }
  return st;
}

void Group::Cancel() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cancel_();
}

void Group::Wait() {
  std::unique_lock lock(mu_);
  done_.wait(lock, [&] { return running_ == 0; });
}

void Group::Shutdown() {
  Cancel();
  Wait();
}

size_t Group::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

Group& Kit() {
  // Made after the shared executor, so it is shut down before the
  // executor's threads are joined.
  Shared();
  static struct holder {
    Group g;
    ~holder() { kitGuard.Close(); }  // before g shuts down
  } h;
  return h.g;
}

Status Go(std::move_only_function<void(const Context&)> f) {
  if (!kitGuard.Enter()) return Fail(errExiting);
  Status st = Kit().Go(std::move(f));
  kitGuard.Leave();
  return st;
}

Context KitContext() {
  if (!kitGuard.Enter()) {
    // A context cancelled at once lets late callers see an ended one instead of touching the
    // destroyed group.
    auto [ended, cancel] = context::WithCancel(Context());
    cancel();
    return ended;
  }
  Context ctx = Kit().ctx();
  kitGuard.Leave();
  return ctx;
}

}  // namespace vorl::platform::task
