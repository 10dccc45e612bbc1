/*
 * Feeds bucket changes into a mirror, runs passes over it and carries the passes' writes back to
 * the bus. Each watcher task stores an entry in the mirror before waking the loop, and the loop
 * starts its first pass only when as many watches have settled as were started. Tasks and loop
 * share the counters, the dirty flag and the errors under one mutex, with a notifier to end the
 * loop's waits. A write or delete changes the mirror only after the bus or the sink has taken it,
 * so the mirror does not run ahead of either.
 */
#include "cmd/vorl-delivery-assigner/loop.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace vorl::assigner {

namespace bus = platform::bus;

namespace {
// Past this many writes under way, Put waits for them first, so one pass's
// first writes of a large vorl do not pile up without bound.
constexpr size_t kMaxPending = 4096;
}  // namespace

// An encoding failure or an unbound bucket is logged but not counted in failed_, which here counts
// only what the sink or the bus refused. With a sink the mirror is updated at once and nothing
// becomes pending; on the bus path the bytes are kept beside the write, because Flush needs them
// for the mirror.
void Writes::Put(const Context& ctx, const std::string& bucket, const std::string& key,
                 const std::function<Result<std::string>()>& encode) {
  Result<std::string> bytes = encode();
  if (!bytes) {
    log_(bucket + " " + key + " is not written: " + bytes.error().Text());
    return;
  }
  if (sink_) {
    if (Status st = sink_(bucket, key, *bytes); !st) {
      ++failed_;
      log_(bucket + " " + key + " could not be written: " + st.error().Text());
      return;
    }
    mirror_->Put(bucket, key, std::move(*bytes));
    return;
  }
  auto kv = buckets_->find(bucket);
  if (kv == buckets_->end()) {
    log_(bucket + " " + key + " could not be written: the bucket is not bound");
    return;
  }
  if (pending_.size() >= kMaxPending) Flush(ctx);
  platform::bus::PendingWrite w = kv->second.PutAsync(ctx, key, *bytes);
  pending_.push_back({bucket, key, std::move(*bytes), std::move(w)});
}

// Waits in the order the writes were started, so of two writes to one key the later one is stored
// in the mirror last. One refused write does not stop the others from being waited for.
void Writes::Flush(const Context& ctx) {
  std::vector<Underway> pending = std::move(pending_);
  pending_.clear();
  for (Underway& p : pending) {
    if (Result<uint64_t> rev = p.write.Wait(ctx); !rev) {
      if (!ctx.IsDone()) {
        ++failed_;
        log_(p.bucket + " " + p.key + " could not be written: " + rev.error().Text());
      }
      continue;
    }
    mirror_->Put(p.bucket, p.key, std::move(p.bytes));
  }
}

void Writes::Remove(const Context& ctx, const std::string& bucket, const std::string& key) {
  Flush(ctx);
  // This check must follow Flush: a pending put enters the mirror only there, so checked earlier,
  // a key just written would seem absent and its delete would be skipped.
  if (!mirror_->Has(bucket, key)) return;
  Status st = [&]() -> Status {
    if (sink_) return sink_(bucket, key, std::nullopt);
    auto kv = buckets_->find(bucket);
    if (kv == buckets_->end()) return Fail("the bucket is not bound");
    return kv->second.Delete(ctx, key);
  }();
  if (!st) {
    if (!ctx.IsDone()) {
      ++failed_;
      log_(bucket + " " + key + " could not be taken away: " + st.error().Text());
    }
    return;
  }
  mirror_->Put(bucket, key, std::nullopt);
}

// With a first wait of 100 ms and a bound of 500 ms, the calls give 100, 200, 400, 500 and then
// 500 again, until Reset.
Backoff::Duration Backoff::Next() {
  Duration wait = next_;
  next_ = std::min(most_, next_ * 2);
  return wait;
}

Follower::Follower(Mirror& mirror, LogFn log) : mirror_(mirror), log_(std::move(log)) {}

Follower::~Follower() { tasks_.Shutdown(); }

// If dirty_ is already set, the loop has yet to take that wake, so a second notice would add
// nothing.
void Follower::wake() {
  {
    std::lock_guard lock(mu_);
    if (dirty_) return;
    dirty_ = true;
  }
  signal_.Notify();
}

// The function holds a bare pointer to the follower and must not be called after it is gone.
std::function<void()> Follower::WakeFn() {
  return [this] { wake(); };
}

bool Follower::PutsEnded() const {
  std::lock_guard lock(mu_);
  return putsEnded_;
}

void Follower::report(std::optional<Error> end) {
  if (!end) return;
  {
    std::lock_guard lock(mu_);
    errs_.push_back(std::move(*end));
  }
  signal_.Notify();
}

void Follower::settle() {
  {
    std::lock_guard lock(mu_);
    ++settled_;
  }
  signal_.Notify();
}

Status Follower::Start(const Context& ctx, const bus::KeyValue& kv, const bus::WatchOptions& given, bool mayEnd) {
  // A stall is logged once: the client keeps saying so until the watch is
  // back, which its next entry shows.
  auto stalled = std::make_shared<std::atomic<bool>>(false);
  bus::WatchOptions opts = given;
  opts.onTrouble = [log = log_, stalled, bucket = kv.Bucket()](const Error& err) {
    if (!stalled->exchange(true))
      log("the watch of " + bucket + " stalled (" + err.Text() + "): the client starts it again");
  };
  Result<bus::Watcher> w = kv.Watch(ctx, ">", opts);
  if (!w) return Fail(Wrap("the bucket " + kv.Bucket() + " cannot be watched", w.error()));
  {
    // Counted before the task starts, so Run cannot find every watch settled while this one is
    // still to deliver. The count is taken back if the task cannot start.
    std::lock_guard lock(mu_);
    ++started_;
  }
  bus::Watcher watcher = *w;
  Status st = tasks_.Go([this, ctx, watcher, bucket = kv.Bucket(), mayEnd, stalled](const Context& own) mutable {
    // The follower going away stops the watch as well.
    platform::context::Stop stop = own.AfterDone([watcher] { watcher.Stop(); });
    watch(ctx, std::move(watcher), std::move(bucket), mayEnd, *stalled);
  });
  if (!st) {
    watcher.Stop();
    std::lock_guard lock(mu_);
    --started_;
    return Fail(Wrap("the bucket " + kv.Bucket() + " cannot be watched", st.error()));
  }
  return Ok();
}

// Next has three outcomes: an error ends the watch, an empty value marks the end of the current
// values, and an entry is a change. Only the first empty value settles, so one watch counts once
// in settled_.
void Follower::watch(const Context& ctx, bus::Watcher watcher, std::string bucket, bool mayEnd,
                     std::atomic<bool>& stalled) {
  bool settledYet = false;
  for (;;) {
    Result<std::optional<bus::Entry>> next = watcher.Next(ctx);
    if (!next) {
      watcher.Stop();
      if (ctx.IsDone() || tasks_.ctx().IsDone()) return;
      if (mayEnd) {
        log_("the watch of " + bucket + " ended: no put is taken further until the assigner starts again");
        {
          std::lock_guard lock(mu_);
          putsEnded_ = true;
        }
        // A watch that ended before its current values never sends them;
        // the first pass then does not wait for it.
        if (!settledYet) settle();
        return;
      }
      report(Error("the watch of " + bucket + " ended", next.error()));
      return;
    }
    if (!next->has_value()) {
      if (!settledYet) {
        settledYet = true;
        settle();
      }
      continue;
    }
    // An entry shows the watch is back, so a later stall is logged anew.
    stalled.store(false);
    bus::Entry& e = **next;
    if (e.op == bus::Op::Put) {
      mirror_.Put(bucket, e.key, std::move(e.value));
    } else {
      mirror_.Put(bucket, e.key, std::nullopt);
    }
    wake();
  }
}

Status Follower::Run(const Context& ctx, const std::function<bool(const Context&)>& pass, Backoff backoff) {
  platform::context::Stop onDone = signal_.NotifyWhenDone(ctx);
  bool first = true;
  // When the last pass had writes the bus refused: the time of the pass
  // that writes them again; the end of time otherwise.
  constexpr auto never = platform::context::TimePoint::max();
  platform::context::TimePoint retry = never;
  for (;;) {
    // The ticket is taken before the state is read, so a notice arriving between that read and the
    // wait below still ends the wait.
    uint64_t ticket = signal_.Ticket();
    bool doPass = false;
    {
      std::lock_guard lock(mu_);
      // Errors are looked at before the context, so a watch that failed is reported even if ctx
      // has ended too.
      if (!errs_.empty()) return Fail(errs_.front());
      if (ctx.IsDone()) return Ok();
      if (first && settled_ >= started_) {
        // Every watch has delivered its current values: the first pass runs
        // now, whatever woke the loop before.
        first = false;
        dirty_ = true;
      }
      if (!first && (dirty_ || (retry != never && platform::context::Clock::now() >= retry))) {
        // Cleared before the pass runs: a change heard during the pass sets it again and brings
        // another pass.
        dirty_ = false;
        doPass = true;
      }
    }
    if (doPass) {
      if (pass(ctx)) {
        // The wait counts from the end of the pass. A pass brought sooner by a wake that is
        // refused again also moves the deadline and lengthens the next wait.
        retry = platform::context::Clock::now() + backoff.Next();
      } else {
        retry = never;
        backoff.Reset();
      }
      continue;
    }
    if (retry == never) {
      signal_.WaitAfter(ticket);
    } else {
      signal_.WaitAfterUntil(ticket, retry);
    }
  }
}

Status Follower::Run(const Context& ctx, const std::function<void(const Context&)>& pass) {
  return Run(
      ctx,
      [&pass](const Context& c) {
        pass(c);
        return false;
      },
      Backoff(Backoff::Duration(0), Backoff::Duration(0)));
}

}  // namespace vorl::assigner
