// The shared states behind the handles, and the two ways this layer waits
// for the client: a slot that the client's own callback fills (requests and
// publishes, which hold no thread while they wait), and a blocking client
// call run on the shared executor (the calls the client offers only in a
// blocking form). Each state holds the state it was made from, so a client
// object outlives everything made from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <nats/nats.h>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/bus/conn.h"
#include "platform/bus/jetstream.h"
#include "platform/bus/kv.h"
#include "platform/bus/status.h"
#include "platform/context/channel.h"
#include "platform/context/context.h"
#include "platform/task/task.h"

namespace vorl::platform::bus {

// The error of a call that gave `status`: its text is the client's
// last-error text when that belongs to this failure (same status), else the
// status's own text. Call it on the task that made the call, right after
// it: the client keeps its last error per task.
Error StatusError(natsStatus status, jsErrCode code = jsErrCode(0));

struct Msg::Rep {
  natsMsg* m = nullptr;
  std::shared_ptr<const void> anchor;
  Headers headers;  // first values, read once: the client's header calls are not thread-safe
  std::mutex mu;    // the answers change the message's state
  ~Rep() { natsMsg_Destroy(m); }
};

namespace detail {

struct MsgAccess {
  // Takes ownership of m. `anchor` keeps alive what the message's answers
  // need (its subscription and connection).
  static Msg Adopt(natsMsg* m, std::shared_ptr<const void> anchor);
};

// The callbacks of one client connection. The client calls back with a
// raw pointer to this, so it keeps itself alive (self) until the client's
// last callback, the closed one.
struct Hooks {
  std::mutex mu;
  Handlers handlers;
  // The subscriptions that take the client's asynchronous errors about
  // them, instead of the connection's handler.
  std::unordered_map<natsSubscription*, ErrorHandler> subscriptionErrors;
  std::shared_ptr<Hooks> self;
};

// Lets go of what a finished callback owner held on an executor task, so a
// captured connection is never destroyed on the client's own task.
template <class T>
void ReleaseElsewhere(T held) {
  auto box = std::make_shared<T>(std::move(held));
  // No task to spare: let go here.
  (void)task::Submit([box]() mutable { box.reset(); });
}

// Builds an outgoing message; the caller destroys it.
Result<natsMsg*> NewMsg(const std::string& subject, std::string_view data, const Headers& headers,
                        const char* reply = nullptr);

// The error of a status this layer found itself (not the outcome of a
// client call, so the client's last-error text does not belong to it).
Error OwnError(natsStatus status, int code = 0, std::string text = {});

// One outcome, filled once by whoever has it and waited for by one caller.
template <class T>
class Slot {
 public:
  void Set(Result<T> r) {
    {
      std::lock_guard lock(mu_);
      if (out_) return;
      out_.emplace(std::move(r));
    }
    changed_.Notify();
  }

  // The outcome, or nothing when ctx ended or `until` passed first.
  std::optional<Result<T>> Wait(const Context& ctx, std::optional<context::TimePoint> until = std::nullopt) {
    context::Stop stop = changed_.NotifyWhenDone(ctx);
    for (;;) {
      uint64_t ticket = changed_.Ticket();
      {
        std::lock_guard lock(mu_);
        if (out_) return std::move(*out_);
      }
      if (ctx.IsDone()) return std::nullopt;
      if (until) {
        if (context::Clock::now() >= *until) return std::nullopt;
        changed_.WaitAfterUntil(ticket, *until);
      } else {
        changed_.WaitAfter(ticket);
      }
    }
  }

 private:
  std::mutex mu_;
  std::optional<Result<T>> out_;
  context::Notifier changed_;
};

// Runs a blocking client call on the shared executor and waits for its
// outcome or the end of ctx, whichever comes first. The call holds what it
// uses (shared ownership in the closure), so nothing is destroyed under it
// when the caller has gone; its own limit, given to the client, ends it.
template <class T, class F>
Result<T> RunBlocking(const Context& ctx, F call) {
  if (auto err = ctx.Err()) return Fail(*err);
  auto slot = std::make_shared<Slot<T>>();
  Status started = task::Submit([slot, call = std::move(call)]() mutable { slot->Set(call()); });
  if (!started) return Fail(Wrap("starting a task for a bus call", started.error()));
  std::optional<Result<T>> out = slot->Wait(ctx);
  if (!out) return Fail(*ctx.Err());
  return std::move(*out);
}

// A wait for one client call: the time left of ctx, at most `limit`, at
// least a millisecond (the client refuses 0).
inline int64_t WaitFor(const Context& ctx, int64_t limit) {
  return std::max<int64_t>(1, std::min(limit, ctx.RemainingMillis(limit)));
}

// Requests of one connection: one reply subscription on
// "<inbox prefix>.<unique>.*", each request a token under it mapped to the
// slot its caller waits on. A caller that gives up takes its slot out; a
// reply that finds no slot is dropped. The state keeps itself alive until
// the client says the subscription's last delivery has returned.
struct Replies {
  std::mutex mu;
  natsSubscription* sub = nullptr;
  std::string prefix;  // up to and including the "." before the token
  uint64_t next = 0;
  std::unordered_map<uint64_t, std::shared_ptr<Slot<Msg>>> waiting;
  std::shared_ptr<Replies> self;
  ~Replies();
};

// Acknowledgements of the connection's asynchronous JetStream publishes,
// each message mapped to the slot its caller waits on.
struct Acks {
  std::mutex mu;
  jsCtx* js = nullptr;
  uint64_t id = 0;  // the key of this table in the callbacks' registry
  std::unordered_map<natsMsg*, std::shared_ptr<Slot<PubAck>>> waiting;
  ~Acks();
};

}  // namespace detail

struct Connection::Rep {
  natsConnection* nc = nullptr;
  std::shared_ptr<detail::Hooks> hooks;
  std::string inboxPrefix;
  std::mutex mu;  // over the two below, made at their first use
  std::shared_ptr<detail::Replies> replies;
  std::shared_ptr<detail::Acks> acks;
  ~Rep();

  Result<std::shared_ptr<detail::Replies>> Replies();
  Result<std::shared_ptr<detail::Acks>> Acks();
};

// A pull subscription has one fetch loop, a task that runs while someone
// waits in FetchOne: it pulls one message at a time for as long as the
// longest waiter still waits, and offers what it gets to the waiters; a
// message none of them takes any more is kept for the next waiter while the
// loop lingers, and handed back to the stream when the loop ends.
struct PullSubscription::Rep {
  natsSubscription* sub = nullptr;
  std::shared_ptr<JetStream::Rep> js;
  context::Channel<Result<Msg>> fetched;
  std::mutex mu;  // over the two below
  bool looping = false;
  std::multiset<context::TimePoint> waits;  // the limit of each waiter
  ~Rep() { natsSubscription_Destroy(sub); }
};

namespace detail {
// A request and its one reply (Connection::Request).
Result<Msg> Request(Connection::Rep& rep, const Context& ctx, const std::string& subject, std::string_view data,
                    const Headers& headers, int64_t timeoutMillis);
}  // namespace detail

struct JetStream::Rep {
  jsCtx* js = nullptr;
  std::shared_ptr<Connection::Rep> conn;
  int64_t wait = 0;
  ~Rep() { jsCtx_Destroy(js); }

  // A JetStream context of the connection for one call under ctx: it waits
  // at most the time left of ctx (and never more than `wait`).
  Result<std::shared_ptr<jsCtx>> For(const Context& ctx) const { return Waiting(detail::WaitFor(ctx, wait)); }
  Result<std::shared_ptr<jsCtx>> Waiting(int64_t millis) const;
};

struct KeyValue::Rep {
  kvStore* kv = nullptr;
  std::string bucket;
  std::string subjectPrefix;  // "$KV.<bucket>."
  std::string directPrefix;   // "$JS.API.DIRECT.GET.KV_<bucket>.$KV.<bucket>."
  std::shared_ptr<JetStream::Rep> js;
  std::shared_ptr<jsCtx> bound;  // the context the store was bound with
  int64_t boundWait = 0;         // and its wait
  ~Rep() { kvStore_Destroy(kv); }
};

// A JetStream publish under way: its slot in the connection's table of
// acknowledgements, taken out again when the wait is over or abandoned.
struct AckWait {
  std::shared_ptr<detail::Acks> acks;
  natsMsg* key = nullptr;
  std::shared_ptr<detail::Slot<PubAck>> slot;
  context::TimePoint until;
  AckWait() = default;
  AckWait(const AckWait&) = delete;
  AckWait& operator=(const AckWait&) = delete;
  ~AckWait() { forget(); }
  // The acknowledgement, the client's error for the publish, ctx's error,
  // or a time-out once `until` has passed.
  Result<PubAck> Wait(const Context& ctx);
  void forget();
};

// Publishes msg (taking it) on the connection's asynchronous JetStream
// context, waiting at most `waitMillis` for the acknowledgement.
Result<std::unique_ptr<AckWait>> PublishAsync(Connection::Rep& conn, natsMsg* msg, jsPubOptions& po);

struct PendingWrite::Rep {
  std::unique_ptr<AckWait> ack;
  std::optional<Error> err;  // a write that could not be started
};

namespace detail {
// What a watch's subscription delivers, waiting for Next: the entries in
// order, nothing for the end of the replay. The subscription's callbacks
// hold a raw pointer to it, so it keeps itself alive (self) until the
// client says the subscription's last delivery has returned.
struct WatchFeed {
  natsSubscription* sub = nullptr;
  std::shared_ptr<JetStream::Rep> js;
  std::shared_ptr<jsCtx> ctx;  // the context the subscription was made on
  size_t prefix = 0;           // the length of "$KV.<bucket>." in a subject
  std::mutex mu;               // over the four below
  std::deque<std::optional<Entry>> ready;
  bool replayed = false;
  bool closed = false;  // the client ended the subscription
  std::shared_ptr<WatchFeed> self;
  context::Notifier changed;
  ~WatchFeed() { natsSubscription_Destroy(sub); }
};
}  // namespace detail

struct Watcher::Rep {
  std::shared_ptr<detail::WatchFeed> feed;
  std::shared_ptr<KeyValue::Rep> kv;
  // When the bucket's stream was made, in nanoseconds since the epoch, as
  // the server told when the watch began; 0 when it did not tell.
  int64_t streamMade = 0;
  std::atomic<bool> stopped{false};   // by Stop, not by the client
  std::atomic<bool> stopping{false};  // the client's stop is under way
  ~Rep();
};

}  // namespace vorl::platform::bus
