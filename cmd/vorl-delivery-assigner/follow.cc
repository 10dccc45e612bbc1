#include "cmd/vorl-delivery-assigner/follow.h"

#include <utility>

#include "cmd/vorl-delivery-assigner/buckets.h"

namespace vorl::assigner {

namespace bus = platform::bus;

namespace {
// The back-off of the passes that write again what the bus refused.
constexpr Backoff::Duration kRetryFirst{100};
constexpr Backoff::Duration kRetryMost{1000};
// How often the bus tells an idle watch that it is still there. The client
// notices a watch whose server has gone after two missed heartbeats and
// starts it again on a server still there, so a change made meanwhile
// arrives within a few seconds; the cost is two small messages a second
// per watch on an idle bus.
constexpr int64_t kWatchHeartbeatMillis = 500;
}  // namespace

void WakeRelay::Set(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

void WakeRelay::operator()() const {
  // The loop's wake never blocks, so holding the relay's lock across it
  // costs nothing and keeps the loop from going while it runs.
  std::lock_guard lock(mu_);
  if (wake_) wake_();
}

// The JetStream context is for the compose asks, made here once they are
// built.
Status Follow(const Context& ctx, const bus::JetStream& /*js*/, ByName<bus::KeyValue>& buckets, const SayFn& say,
              PutActs* acts, WakeRelay& relay, const LogFn& log) {
  Mirror mirror;
  // Declared after the mirror it fills, so its watcher tasks are stopped and
  // joined before the mirror goes.
  Follower follower(mirror, log);
  relay.Set(follower.WakeFn());
  struct Unset {
    WakeRelay& r;
    ~Unset() { r.Set({}); }
  } unset{relay};

  // The puts bucket's watch may fail without ending the program: the puts
  // are then off until the next start, as when the bucket was missing.
  // A watch that cannot start because the program is stopping is no
  // failure: the stop ends the program with no error, as it would a moment
  // later.
  auto start = [&](const bus::KeyValue& kv, bus::WatchOptions opts, bool mayEnd = false) -> Status {
    opts.heartbeatMillis = kWatchHeartbeatMillis;
    Status st = follower.Start(ctx, kv, opts, mayEnd);
    if (!st && ctx.IsDone()) return Ok();
    return st;
  };
  if (auto puts = buckets.find(kPutsBucket); puts != buckets.end()) {
    if (Status st = start(puts->second, {}, /*mayEnd=*/true); !st) {
      log(st.error().Text() + ": no put is taken further until the assigner starts again");
      buckets.erase(puts);
    }
  }
  for (std::string_view name : Watched) {
    auto kv = buckets.find(name);
    if (kv == buckets.end()) return Fail("the bucket " + std::string(name) + " is not bound");
    bus::WatchOptions opts;
    opts.includeHistory = name == kHaveBucket;
    VORL_RETURN_IF_ERROR(start(kv->second, opts));
  }
  auto manifests = buckets.find(kManifestsBucket);
  if (manifests == buckets.end()) return Fail("the bucket " + std::string(kManifestsBucket) + " is not bound");
  VORL_RETURN_IF_ERROR(start(manifests->second, {.metaOnly = true}));

  // Without the puts bucket (missing, or its watch could not start) no put
  // is taken further.
  PassConfig config;
  config.say = say;
  config.acts = buckets.contains(kPutsBucket) ? acts : nullptr;
  config.putsOff = [&follower] { return follower.PutsEnded(); };
  Passer passer(&buckets, &mirror, log, std::move(config));

  // The follower waits for the current values of every started watch and
  // wakes once, so the first pass runs at once after them.
  // (When ctx has ended, it returns at once without a pass.)
  // A pass whose writes the bus refused (a stream leader moving, a server
  // away) is followed by another after a short, growing wait, so that what
  // it decided is written even when nothing else changes.
  return follower.Run(
      ctx,
      [&passer](const Context& c) {
        uint64_t refused = passer.RefusedWrites();
        passer.Pass(c);
        return passer.RefusedWrites() != refused;
      },
      Backoff(kRetryFirst, kRetryMost));
}

}  // namespace vorl::assigner
