/*
 * Ends contexts and wakes whoever waits on them. Every ending, by cancel function, parent or
 * deadline, goes through end(), which records the error once under the State's lock and then, with
 * the lock released, wakes the waiters and runs the hooks. A child hangs on its parent as one such
 * hook, and a single timer thread turns due deadlines into calls of end(). Stop handles, parent
 * links and the timer queue refer to a State weakly, so none of them keeps a dropped context
 * alive. A null state is the root, which never ends.
 */
#include "platform/context/context.h"

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace vorl::platform::context {

const Error ErrCanceled = Error::Sentinel("context canceled");
const Error ErrDeadlineExceeded = Error::Sentinel("context deadline exceeded");

namespace detail {

struct State {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Error> err;
  std::optional<Error> cause;
  std::optional<TimePoint> deadline;
  // Ids only grow, so the map's key order is the order of registration. They start at 1; an empty
  // Stop holds 0.
  uint64_t nextHook = 1;
  std::map<uint64_t, std::function<void()>> hooks;
  // The registration in the parent that ends this context with it.
  Stop parentLink;
  // The key of this context's deadline in the timer queue, when it has one.
  std::optional<std::pair<TimePoint, uint64_t>> timer;

  ~State();
};

namespace {

// One task for every deadline of the process, started with the first
// deadline and joined at exit. A context made or dropped while the process
// exits, after the timers are gone, has its deadline ignored: nothing waits
// for it any more.
class Timers {
 public:
  // Null once the process is exiting.
  static Timers* Get() {
    static Timers timers;
    return gone_.load() ? nullptr : &timers;
  }

  std::pair<TimePoint, uint64_t> Add(TimePoint at, std::weak_ptr<State> s) {
    std::lock_guard lock(mu_);
    if (!worker_.joinable() && !stopping_) worker_ = std::jthread([this] { run(); });
    // The counter keeps two deadlines at the same time point apart; with the time alone as key,
    // emplace would drop the second.
    std::pair key{at, next_++};
    bool first = queue_.empty() || at < queue_.begin()->first.first;
    queue_.emplace(key, std::move(s));
    // The worker sleeps until the earliest deadline it knows. If that is 10:00, a new 9:50 must
    // wake it, while a new 10:10 need not.
    if (first) cv_.notify_one();
    return key;
  }

  void Remove(const std::pair<TimePoint, uint64_t>& key) {
    std::lock_guard lock(mu_);
    // The worker needs no wake: at worst it wakes at the removed time, looks at the queue again
    // and goes back to waiting. An absent key is ignored.
    queue_.erase(key);
  }

  ~Timers() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      gone_.store(true);
    }
    cv_.notify_all();
    // Joining waits for an end() in progress, hooks included, while the mutex and the queue still
    // exist.
    if (worker_.joinable()) worker_.join();
  }

 private:
  Timers() = default;

  void run();

  // Trivially destructible, so it may be read after the timers are gone.
  static inline std::atomic<bool> gone_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t next_ = 1;
  bool stopping_ = false;
  std::map<std::pair<TimePoint, uint64_t>, std::weak_ptr<State>> queue_;
  std::jthread worker_;
};

void end(const std::shared_ptr<State>& s, const Error& err, const Error& cause);

void Timers::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (queue_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = queue_.begin();
    TimePoint at = first->first.first;  // a copy: the entry may go while we wait
    if (Clock::now() < at) {
      cv_.wait_until(lock, at);
      continue;
    }
    std::weak_ptr<State> due = first->second;
    queue_.erase(first);
    // end() may call Remove, which takes mu_, and its hooks may make new deadlines, so holding the
    // lock here would deadlock.
    lock.unlock();
    if (auto s = due.lock()) end(s, ErrDeadlineExceeded, ErrDeadlineExceeded);
    lock.lock();
  }
}

// Ends the context once: records the error and cause, wakes the waiters,
// leaves the parent and the timer queue, then runs the hooks in the order
// they were registered, with no lock held.
void end(const std::shared_ptr<State>& s, const Error& err, const Error& cause) {
  std::map<uint64_t, std::function<void()>> hooks;
  Stop link;
  std::optional<std::pair<TimePoint, uint64_t>> timer;
  {
    std::lock_guard lock(s->mu);
    // The first ending wins: a deadline that passes after a cancel leaves ErrCanceled in place.
    if (s->err) return;
    s->err = err;
    s->cause = cause;
    // The hooks are taken in the same locked step that sets err. AfterDone therefore either adds
    // its hook before this and it runs below, or sees err and runs it itself.
    hooks.swap(s->hooks);
    link = std::exchange(s->parentLink, Stop());
    timer = std::exchange(s->timer, std::nullopt);
  }
  s->cv.notify_all();
  (void)link();
  if (timer) {
    if (Timers* t = Timers::Get()) t->Remove(*timer);
  }
  for (auto& [id, f] : hooks) f();
}

}  // namespace

// Matters for a context dropped without having ended, as after Release on its cancel function: its
// hook leaves the parent and its entry leaves the queue. After end() both are already empty.
State::~State() {
  (void)parentLink();
  if (timer) {
    if (Timers* t = Timers::Get()) t->Remove(*timer);
  }
}

}  // namespace detail

using detail::State;

bool Stop::operator()() {
  auto s = state_.lock();
  if (!s) return false;
  std::function<void()> dropped;  // destroyed after the lock is released
  std::lock_guard lock(s->mu);
  auto it = s->hooks.find(id_);
  // The hook is gone once end() has taken it to run, or an earlier call removed it.
  if (it == s->hooks.end()) return false;
  dropped = std::move(it->second);
  s->hooks.erase(it);
  return true;
}

std::optional<Error> Context::Err() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->err;
}

std::optional<Error> Context::Cause() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->cause;
}

std::optional<TimePoint> Context::Deadline() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

Stop Context::AfterDone(std::function<void()> f) const {
  if (!state_) return Stop();
  {
    std::lock_guard lock(state_->mu);
    if (!state_->err) {
      uint64_t id = state_->nextHook++;
      state_->hooks.emplace(id, std::move(f));
      return Stop(state_, id);
    }
  }
  f();
  return Stop();
}

int64_t Context::RemainingMillis(int64_t fallback) const {
  auto deadline = Deadline();
  if (!deadline) return fallback;
  auto left = *deadline - Clock::now();
  if (left <= Duration::zero()) return 0;
  // Rounds up, so 1.2 ms gives 2 and 0.4 ms gives 1; rounding down would report a deadline still
  // ahead as passed.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms < 1 ? 1 : ms;
}

void Context::DoneSignal::Wait() const {
  if (!state_) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->err.has_value(); });
}

bool Context::DoneSignal::WaitUntil(TimePoint t) const {
  if (!state_) {
    std::this_thread::sleep_until(t);
    return false;
  }
  std::unique_lock lock(state_->mu);
  // The result is the predicate's value, so an ending seen just as the time runs out still counts
  // as true.
  return state_->cv.wait_until(lock, t, [&] { return state_->err.has_value(); });
}

bool Context::DoneSignal::Ready() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  return state_->err.has_value();
}

std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent) {
  auto s = std::make_shared<State>();
  s->deadline = parent.Deadline();
  if (parent.state_) {
    std::weak_ptr<State> child = s;
    // The hook is stored in the parent's own State, so a strong pointer here would be a cycle that
    // keeps the parent alive.
    std::weak_ptr<State> from = parent.state_;
    // When the parent has already ended, the hook runs inside this call and the child is returned
    // already ended.
    Stop link = parent.AfterDone([child, from] {
      auto c = child.lock();
      auto p = from.lock();
      if (!c || !p) return;
      std::optional<Error> err, cause;
      {
        std::lock_guard lock(p->mu);
        err = p->err;
        cause = p->cause;
      }
      // Both values are set by now, since end() records them before it runs any hook.
      detail::end(c, *err, *cause);
    });
    std::lock_guard lock(s->mu);
    if (!s->err) s->parentLink = std::move(link);
  }
  return {Context(s), CancelCauseFunc(s)};
}

void CancelCauseFunc::operator()(std::optional<Error> cause) const {
  if (state_) detail::end(state_, ErrCanceled, cause ? *cause : ErrCanceled);
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto [ctx, cancel] = WithCancelCause(parent);
  return {ctx, CancelFunc(std::move(cancel))};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, TimePoint deadline) {
  auto inherited = parent.Deadline();
  // The parent ends first or at the same moment and takes the child with it, so no timer entry is
  // needed.
  if (inherited && *inherited <= deadline) return WithCancel(parent);
  auto [ctx, cancel] = WithCancelCause(parent);
  auto& s = ctx.state_;
  {
    std::lock_guard lock(s->mu);
    s->deadline = deadline;
  }
  if (deadline <= Clock::now()) {
    detail::end(s, ErrDeadlineExceeded, ErrDeadlineExceeded);
  } else {
    if (detail::Timers* timers = detail::Timers::Get()) {
      auto key = timers->Add(deadline, s);
      bool stale = false;
      {
        // Between Add and this lock the timer may have fired or the parent ended. end() then found
        // no key to remove, so the entry is taken out here instead of being recorded.
        std::lock_guard lock(s->mu);
        if (s->err)
          stale = true;
        else
          s->timer = key;
      }
      if (stale) timers->Remove(key);
    }
  }
  return {ctx, CancelFunc(std::move(cancel))};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

Notifier::Notifier() : rep_(std::make_shared<Rep>()) {}

uint64_t Notifier::Ticket() const {
  std::lock_guard lock(rep_->mu);
  return rep_->generation;
}

void Notifier::Notify() const {
  {
    std::lock_guard lock(rep_->mu);
    rep_->generation++;
  }
  rep_->cv.notify_all();
}

void Notifier::WaitAfter(uint64_t ticket) const {
  std::unique_lock lock(rep_->mu);
  // If the ticket was 4 and a notification has since made the generation 5, this returns without
  // waiting.
  rep_->cv.wait(lock, [&] { return rep_->generation != ticket; });
}

bool Notifier::WaitAfterUntil(uint64_t ticket, TimePoint t) const {
  std::unique_lock lock(rep_->mu);
  return rep_->cv.wait_until(lock, t, [&] { return rep_->generation != ticket; });
}

Stop Notifier::NotifyWhenDone(const Context& ctx) const {
  // The hook holds a copy that shares rep_, so it stays valid if the original notifier goes away
  // first.
  Notifier self = *this;
  return ctx.AfterDone([self] { self.Notify(); });
}

void Wake::Send() const {
  {
    std::lock_guard lock(rep_->mu);
    rep_->pending = true;
  }
  rep_->notifier.Notify();
}

bool Wake::TryReceive() const {
  std::lock_guard lock(rep_->mu);
  return std::exchange(rep_->pending, false);
}

bool Wake::Receive(const Context& ctx) const {
  Stop stop = rep_->notifier.NotifyWhenDone(ctx);
  for (;;) {
    // The ticket must be read before the checks: a Send or an ending that comes after them changes
    // the generation, and WaitAfter returns at once.
    uint64_t ticket = rep_->notifier.Ticket();
    if (TryReceive()) return true;
    if (ctx.IsDone()) return false;
    rep_->notifier.WaitAfter(ticket);
  }
}

}  // namespace vorl::platform::context
