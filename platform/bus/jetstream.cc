#include <algorithm>
#include <cstdint>

#include "platform/bus/internal.h"

namespace vorl::platform::bus {

namespace {

Status check(natsStatus s, jsErrCode code = jsErrCode(0)) {
  if (s != NATS_OK) return Fail(StatusError(s, code));
  return Ok();
}

// ---- acknowledgements of asynchronous publishes ---------------------------
// The client calls back with a number naming the table, looked up here: a
// callback that comes after its table is gone finds nothing.
//
// The registry is made at the first publish, which may come after the
// kit's task group was made; at exit it is then destroyed first, and a
// task of the group ending later may let go of the last connection (and
// its table) or see an acknowledgement come in. Both find it gone by this
// guard and leave it alone.
task::ExitGuard registryGuard;

struct ackRegistry {
  std::mutex mu;
  uint64_t next = 0;
  std::unordered_map<uint64_t, std::weak_ptr<detail::Acks>> tables;
  ~ackRegistry() { registryGuard.Close(); }
};

ackRegistry& registry() {
  static ackRegistry r;
  return r;
}

void onAckCb(jsCtx*, natsMsg* msg, jsPubAck* pa, jsPubAckErr* pae, void* closure) {
  // The published message comes back to us here and is ours to free, on
  // every way out; its entry in the waiting table goes first, so a message
  // made later at the same address finds its key free.
  std::unique_ptr<natsMsg, void (*)(natsMsg*)> owned(msg, natsMsg_Destroy);
  auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(closure));
  if (!registryGuard.Enter()) return;  // the process is exiting
  std::shared_ptr<detail::Acks> acks;
  {
    auto& r = registry();
    std::lock_guard lock(r.mu);
    if (auto it = r.tables.find(id); it != r.tables.end()) acks = it->second.lock();
  }
  registryGuard.Leave();
  if (!acks) return;
  std::shared_ptr<detail::Slot<PubAck>> slot;
  {
    std::lock_guard lock(acks->mu);
    if (auto it = acks->waiting.find(msg); it != acks->waiting.end()) {
      slot = std::move(it->second);
      acks->waiting.erase(it);
    }
  }
  if (!slot) return;  // its caller has gone
  if (pae != nullptr) {
    std::string text = pae->ErrText != nullptr ? pae->ErrText : "";
    slot->Set(Fail(detail::OwnError(pae->Err, static_cast<int>(pae->ErrCode), std::move(text))));
    return;
  }
  PubAck out;
  if (pa != nullptr) {
    if (pa->Stream != nullptr) out.stream = pa->Stream;
    out.sequence = pa->Sequence;
    out.duplicate = pa->Duplicate;
  }
  slot->Set(std::move(out));
}

// How many publishes may wait for their acknowledgement at once on one
// connection, and how long a publish over that waits for room.
constexpr int64_t kMaxPendingAcks = 1 << 16;
constexpr int64_t kStallMillis = 1000;

}  // namespace

detail::Acks::~Acks() {
  if (registryGuard.Enter()) {
    {
      auto& r = registry();
      std::lock_guard lock(r.mu);
      r.tables.erase(id);
    }
    registryGuard.Leave();
  }
  jsCtx_Destroy(js);
}

Result<std::shared_ptr<detail::Acks>> Connection::Rep::Acks() {
  std::lock_guard lock(mu);
  if (acks) return acks;
  if (!registryGuard.Enter()) return Fail(detail::OwnError(NATS_ILLEGAL_STATE, 0, "the process is exiting"));
  auto a = std::make_shared<detail::Acks>();
  {
    auto& r = registry();
    std::lock_guard rlock(r.mu);
    a->id = ++r.next;
    r.tables.emplace(a->id, a);
  }
  registryGuard.Leave();
  jsOptions o;
  jsOptions_Init(&o);
  o.PublishAsync.AckHandler = onAckCb;
  o.PublishAsync.AckHandlerClosure = reinterpret_cast<void*>(static_cast<uintptr_t>(a->id));
  o.PublishAsync.MaxPending = kMaxPendingAcks;
  o.PublishAsync.StallWait = kStallMillis;
  natsStatus s = natsConnection_JetStream(&a->js, nc, &o);
  if (s != NATS_OK) return Fail(StatusError(s));
  acks = a;
  return a;
}

Result<std::unique_ptr<AckWait>> PublishAsync(Connection::Rep& conn, natsMsg* msg, jsPubOptions& po) {
  std::unique_ptr<natsMsg, void (*)(natsMsg*)> owned(msg, natsMsg_Destroy);
  Result<std::shared_ptr<detail::Acks>> acks = conn.Acks();
  if (!acks) return Fail(acks.error());
  auto w = std::make_unique<AckWait>();
  w->acks = *acks;
  w->key = msg;
  w->slot = std::make_shared<detail::Slot<PubAck>>();
  // The client gives up at MaxWait and says so; a little later this side
  // stops waiting too, in case that word is lost.
  w->until = context::Clock::now() + std::chrono::milliseconds(po.MaxWait + 1000);
  {
    std::lock_guard lock(w->acks->mu);
    w->acks->waiting.emplace(msg, w->slot);
  }
  natsMsg* given = owned.release();
  natsStatus s = js_PublishMsgAsync(w->acks->js, &given, &po);
  if (s != NATS_OK) {
    Error err = StatusError(s);
    // Out of the table before the message goes: a message made next may
    // have its address, and must find its own key free.
    w->forget();
    natsMsg_Destroy(given);  // still ours when the client refused it
    return Fail(err);
  }
  return w;
}

void AckWait::forget() {
  if (!acks) return;
  std::lock_guard lock(acks->mu);
  if (auto it = acks->waiting.find(key); it != acks->waiting.end() && it->second == slot) acks->waiting.erase(it);
}

Result<PubAck> AckWait::Wait(const Context& ctx) {
  std::optional<Result<PubAck>> out = slot->Wait(ctx, until);
  if (out) return std::move(*out);
  forget();  // an acknowledgement that comes later is dropped
  if (auto err = ctx.Err()) return Fail(*err);
  return Fail(detail::OwnError(NATS_TIMEOUT));
}

Result<std::shared_ptr<jsCtx>> JetStream::Rep::Waiting(int64_t millis) const {
  jsOptions o;
  jsOptions_Init(&o);
  o.Wait = millis;
  jsCtx* made = nullptr;
  natsStatus s = natsConnection_JetStream(&made, conn->nc, &o);
  if (s != NATS_OK) return Fail(StatusError(s));
  return std::shared_ptr<jsCtx>(made, jsCtx_Destroy);
}

Result<JetStream> Connection::JetStreamContext(int64_t waitMillis) const {
  jsOptions o;
  jsOptions_Init(&o);
  o.Wait = waitMillis;
  auto rep = std::make_shared<JetStream::Rep>();
  rep->conn = rep_;
  rep->wait = waitMillis;
  natsStatus s = natsConnection_JetStream(&rep->js, rep_->nc, &o);
  if (s != NATS_OK) return Fail(StatusError(s));
  return JetStream(std::move(rep));
}

Connection JetStream::Conn() const { return Connection(rep_->conn); }
int64_t JetStream::WaitMillis() const { return rep_->wait; }

Result<PubAck> JetStream::Publish(const Context& ctx, const std::string& subject, std::string_view data,
                                  const Headers& headers, const PubOptions& opts) const {
  if (auto err = ctx.Err()) return Fail(*err);
  VORL_ASSIGN_OR_RETURN(natsMsg * m, detail::NewMsg(subject, data, headers));
  jsPubOptions po;
  jsPubOptions_Init(&po);
  po.MaxWait = detail::WaitFor(ctx, rep_->wait);
  if (!opts.msgId.empty()) po.MsgId = opts.msgId.c_str();
  if (opts.expectLastSubjectSeq) {
    // The client reads 0 as "no expectation"; a subject with no message
    // yet is expected with ExpectNoMessage.
    if (*opts.expectLastSubjectSeq == 0)
      po.ExpectNoMessage = true;
    else
      po.ExpectLastSubjectSeq = *opts.expectLastSubjectSeq;
  }
  VORL_ASSIGN_OR_RETURN(std::unique_ptr<AckWait> w, PublishAsync(*rep_->conn, m, po));
  return w->Wait(ctx);
}

namespace {

std::shared_ptr<KeyValue::Rep> bucketRep(std::shared_ptr<JetStream::Rep> js, std::shared_ptr<jsCtx> bound,
                                         int64_t boundWait, const std::string& bucket) {
  auto kv = std::make_shared<KeyValue::Rep>();
  kv->boundWait = boundWait;
  kv->js = std::move(js);
  kv->bound = std::move(bound);
  kv->bucket = bucket;
  kv->subjectPrefix = "$KV." + bucket + ".";
  kv->directPrefix = "$JS.API.DIRECT.GET.KV_" + bucket + "." + kv->subjectPrefix;
  return kv;
}

}  // namespace

Result<KeyValue> JetStream::BindKeyValue(const Context& ctx, const std::string& bucket) const {
  auto rep = rep_;
  int64_t ms = detail::WaitFor(ctx, rep->wait);
  VORL_ASSIGN_OR_RETURN(std::shared_ptr<jsCtx> js, rep->Waiting(ms));
  return detail::RunBlocking<KeyValue>(ctx, [rep, js, ms, bucket]() -> Result<KeyValue> {
    auto kv = bucketRep(rep, js, ms, bucket);
    natsStatus s = js_KeyValue(&kv->kv, js.get(), bucket.c_str());
    if (s != NATS_OK) return Fail(StatusError(s));
    return KeyValue(std::move(kv));
  });
}

Result<KeyValue> JetStream::CreateKeyValue(const Context& ctx, const KeyValueConfig& cfg) const {
  auto rep = rep_;
  int64_t ms = detail::WaitFor(ctx, rep->wait);
  VORL_ASSIGN_OR_RETURN(std::shared_ptr<jsCtx> js, rep->Waiting(ms));
  return detail::RunBlocking<KeyValue>(ctx, [rep, js, ms, cfg]() -> Result<KeyValue> {
    kvConfig c;
    kvConfig_Init(&c);
    c.Bucket = cfg.bucket.c_str();
    c.History = static_cast<uint8_t>(cfg.history);
    c.Replicas = cfg.replicas;
    auto kv = bucketRep(rep, js, ms, cfg.bucket);
    natsStatus s = js_CreateKeyValue(&kv->kv, js.get(), &c);
    if (s != NATS_OK) return Fail(StatusError(s));
    return KeyValue(std::move(kv));
  });
}

Status JetStream::DeleteKeyValue(const Context& ctx, const std::string& bucket) const {
  VORL_ASSIGN_OR_RETURN(std::shared_ptr<jsCtx> js, rep_->For(ctx));
  return detail::RunBlocking<void>(
      ctx, [js, bucket]() -> Status { return check(js_DeleteKeyValue(js.get(), bucket.c_str())); });
}

Status JetStream::AddStream(const Context& ctx, const StreamConfig& cfg) const {
  VORL_ASSIGN_OR_RETURN(std::shared_ptr<jsCtx> js, rep_->For(ctx));
  return detail::RunBlocking<void>(ctx, [js, cfg]() -> Status {
    std::vector<const char*> subjects;
    for (const auto& s : cfg.subjects) subjects.push_back(s.c_str());
    jsStreamConfig c;
    jsStreamConfig_Init(&c);
    c.Name = cfg.name.c_str();
    c.Subjects = subjects.data();
    c.SubjectsLen = static_cast<int>(subjects.size());
    c.AllowDirect = cfg.allowDirect;
    c.MaxMsgsPerSubject = cfg.maxMsgsPerSubject;
    if (cfg.workQueue) c.Retention = js_WorkQueuePolicy;
    c.Replicas = cfg.replicas;
    jsStreamInfo* info = nullptr;
    jsErrCode code = jsErrCode(0);
    natsStatus s = js_AddStream(&info, js.get(), &c, nullptr, &code);
    jsStreamInfo_Destroy(info);
    return check(s, code);
  });
}

Status JetStream::AddPullConsumer(const Context& ctx, const std::string& stream, const ConsumerConfig& cfg) const {
  VORL_ASSIGN_OR_RETURN(std::shared_ptr<jsCtx> js, rep_->For(ctx));
  return detail::RunBlocking<void>(ctx, [js, stream, cfg]() -> Status {
    jsConsumerConfig c;
    jsConsumerConfig_Init(&c);
    c.Durable = cfg.durable.c_str();
    c.AckPolicy = js_AckExplicit;
    if (!cfg.filterSubject.empty()) c.FilterSubject = cfg.filterSubject.c_str();
    if (cfg.ackWaitMillis > 0) c.AckWait = cfg.ackWaitMillis * 1000000;
    if (cfg.maxDeliver > 0) c.MaxDeliver = cfg.maxDeliver;
    jsConsumerInfo* info = nullptr;
    jsErrCode code = jsErrCode(0);
    natsStatus s = js_AddConsumer(&info, js.get(), stream.c_str(), &c, nullptr, &code);
    jsConsumerInfo_Destroy(info);
    return check(s, code);
  });
}

Result<PullSubscription> JetStream::BindPull(const Context& ctx, const std::string& stream,
                                             const std::string& consumer) const {
  auto rep = rep_;
  VORL_ASSIGN_OR_RETURN(std::shared_ptr<jsCtx> js, rep->For(ctx));
  return detail::RunBlocking<PullSubscription>(ctx, [rep, js, stream, consumer]() -> Result<PullSubscription> {
    jsSubOptions so;
    jsSubOptions_Init(&so);
    so.Stream = stream.c_str();
    so.Consumer = consumer.c_str();
    auto sub = std::make_shared<PullSubscription::Rep>();
    sub->js = rep;
    jsErrCode code = jsErrCode(0);
    natsStatus s = js_PullSubscribe(&sub->sub, js.get(), nullptr, consumer.c_str(), nullptr, &so, &code);
    if (s != NATS_OK) return Fail(StatusError(s, code));
    return PullSubscription(std::move(sub));
  });
}

namespace {

// How long the loop stays for a next waiter before its task ends, and how
// long it keeps a message that came when nobody waited.
constexpr auto kLoopLinger = std::chrono::milliseconds(200);

// The fetch loop of one subscription (see PullSubscription::Rep). A message
// that comes in the moment between one waiter giving up and the next
// arriving (a caller pulling in turn, as a work loop does) is kept for that
// next waiter rather than handed back: handing it back would count a
// delivery that nobody saw, and a consumer with a delivery limit would
// drop the message without a worker ever having it. What nobody takes
// while the loop lingers goes back to the stream when the loop ends.
void fetchLoop(const std::shared_ptr<PullSubscription::Rep>& rep, const Context& kit) {
  auto idleSince = context::Clock::now();
  std::optional<Msg> kept;
  auto end = [&] {
    if (kept) (void)kept->NakWithDelay(0);
  };
  for (;;) {
    context::TimePoint until{};
    {
      std::lock_guard lock(rep->mu);
      if (!rep->waits.empty()) until = *rep->waits.rbegin();
    }
    auto now = context::Clock::now();
    if (kit.IsDone()) {
      {
        std::lock_guard lock(rep->mu);
        rep->looping = false;
      }
      return end();
    }
    if (kept && rep->fetched.Receivers() > 0) {
      if (rep->fetched.Offer(kit, Result<Msg>(*kept))) {
        kept.reset();
        idleSince = context::Clock::now();
      }
      continue;
    }
    if (kept || until <= now || rep->fetched.Receivers() == 0) {
      // Nobody waits: linger a moment for the next waiter, then end.
      if (now >= idleSince + kLoopLinger) {
        // Ends only when nobody waits: a waiter that came meanwhile has
        // registered (under the lock) and found the loop still running, so
        // it is served on the next round.
        bool ending = false;
        {
          std::lock_guard lock(rep->mu);
          if (rep->waits.empty()) {
            rep->looping = false;
            ending = true;
          }
        }
        if (ending) return end();
      }
      (void)kit.Done().WaitFor(std::chrono::milliseconds(10));
      continue;
    }
    idleSince = now;
    int64_t ms = std::max<int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
    natsMsgList list{nullptr, 0};
    jsErrCode code = jsErrCode(0);
    natsStatus s = natsSubscription_Fetch(&list, rep->sub, 1, ms, &code);
    if (s == NATS_TIMEOUT) continue;  // nothing this time; the waiters' limits decide
    Result<Msg> got = Fail(StatusError(s, code));
    std::optional<Msg> pulled;
    if (s == NATS_OK) {
      if (list.Count < 1 || list.Msgs[0] == nullptr) {
        natsMsgList_Destroy(&list);
        continue;
      }
      natsMsg* m = list.Msgs[0];
      list.Msgs[0] = nullptr;
      natsMsgList_Destroy(&list);
      pulled = detail::MsgAccess::Adopt(m, rep);
      got = *pulled;
    }
    if (rep->fetched.Offer(kit, std::move(got))) continue;
    // Nobody took it: kept for the next waiter (an error is dropped).
    if (pulled) {
      kept = std::move(pulled);
      idleSince = context::Clock::now();
    }
  }
}

}  // namespace

Result<Msg> PullSubscription::FetchOne(const Context& ctx, int64_t waitMillis) const {
  if (auto err = ctx.Err()) return Fail(*err);
  auto rep = rep_;
  auto until = context::Clock::now() + std::chrono::milliseconds(std::max<int64_t>(1, waitMillis));
  if (auto d = ctx.Deadline(); d && *d < until) until = *d;
  bool start = false;
  std::multiset<context::TimePoint>::iterator mine;
  {
    std::lock_guard lock(rep->mu);
    mine = rep->waits.insert(until);
    start = !std::exchange(rep->looping, true);
  }
  struct leaving {
    PullSubscription::Rep& rep;
    std::multiset<context::TimePoint>::iterator mine;
    ~leaving() {
      std::lock_guard lock(rep.mu);
      rep.waits.erase(mine);
    }
  } gone{*rep, mine};
  if (start) {
    Status st = task::Go([rep](const Context& kit) { fetchLoop(rep, kit); });
    if (!st) {
      std::lock_guard lock(rep->mu);
      rep->looping = false;
      return Fail(Wrap("starting the fetch loop", st.error()));
    }
  }
  using Kind = context::Channel<Result<Msg>>::Received::Kind;
  auto r = rep->fetched.Receive(ctx, until);
  switch (r.kind) {
    case Kind::Value: return std::move(*r.value);
    case Kind::TimedOut:
      if (auto err = ctx.Err()) return Fail(*err);  // its deadline was the limit
      return Fail(detail::OwnError(NATS_TIMEOUT));
    case Kind::Done:
    case Kind::Closed: break;
  }
  if (auto err = ctx.Err()) return Fail(*err);
  return Fail("the fetch loop of the subscription ended");
}

}  // namespace vorl::platform::bus
