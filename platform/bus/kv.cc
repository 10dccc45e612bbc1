#include "platform/bus/kv.h"

#include <algorithm>
#include <charconv>

#include "platform/bus/internal.h"

namespace vorl::platform::bus {

const Error ErrStopped = Error::Sentinel("the watch was stopped");

namespace {

Entry entryOf(kvEntry* e) {
  Entry out;
  if (const char* k = kvEntry_Key(e)) out.key = k;
  int len = kvEntry_ValueLen(e);
  if (const void* v = kvEntry_Value(e); v != nullptr && len > 0) {
    out.value.assign(static_cast<const char*>(v), static_cast<size_t>(len));
  }
  out.revision = kvEntry_Revision(e);
  switch (kvEntry_Operation(e)) {
    case kvOp_Delete: out.op = Op::Delete; break;
    case kvOp_Purge: out.op = Op::Purge; break;
    default: out.op = Op::Put; break;
  }
  return out;
}

// The bucket's rule for keys: letters, digits and "-/_=.", neither first
// nor last a ".".
bool validKey(std::string_view key) {
  if (key.empty() || key.front() == '.' || key.back() == '.') return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == '_' || c == '=' || c == '.';
  });
}

Status checkKey(std::string_view key) {
  if (!validKey(key)) return Fail(detail::OwnError(NATS_INVALID_ARG, 0, "invalid key"));
  return Ok();
}

Result<uint64_t> parseSequence(std::string_view text) {
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return Fail(detail::OwnError(NATS_ERR, 0, "the stream gave no sequence for the entry"));
  }
  return n;
}

// The newest message of the key as the stream holds it, delete markers
// included, read directly from the stream; nothing when the stream keeps
// none. A stream that does not allow direct reads gives no responders.
Result<std::optional<Entry>> lastOf(const KeyValue::Rep& rep, const Context& ctx, const std::string& key) {
  Result<Msg> reply = detail::Request(*rep.js->conn, ctx, rep.directPrefix + key, "", {}, rep.js->wait);
  if (!reply) return Fail(reply.error());
  std::string status = reply->Header("Status").value_or("");
  if (status == "404") return std::optional<Entry>();
  if (!status.empty()) {
    std::string text = status;
    if (auto d = reply->Header("Description")) text += " " + *d;
    return Fail(detail::OwnError(NATS_ERR, 0, std::move(text)));
  }
  Entry e;
  e.key = key;
  e.value = std::string(reply->Data());
  VORL_ASSIGN_OR_RETURN(e.revision, parseSequence(reply->Header("Nats-Sequence").value_or("")));
  std::string op = reply->Header("KV-Operation").value_or("");
  if (op == "DEL")
    e.op = Op::Delete;
  else if (op == "PURGE")
    e.op = Op::Purge;
  return std::optional<Entry>(std::move(e));
}

// The store a blocking call waits at most `millis` with: the bound one when
// its wait is no longer, else the bucket bound again for this call alone
// (one stream-information request), so the client never waits past the
// caller's deadline.
Result<std::shared_ptr<kvStore>> storeFor(const std::shared_ptr<KeyValue::Rep>& rep, int64_t millis) {
  if (rep->boundWait <= millis) return std::shared_ptr<kvStore>(rep, rep->kv);
  VORL_ASSIGN_OR_RETURN(std::shared_ptr<jsCtx> js, rep->js->Waiting(millis));
  kvStore* kv = nullptr;
  natsStatus s = js_KeyValue(&kv, js.get(), rep->bucket.c_str());
  if (s != NATS_OK) return Fail(StatusError(s));
  return std::shared_ptr<kvStore>(kv, [js](kvStore* k) { kvStore_Destroy(k); });
}

Error notFound() { return detail::OwnError(NATS_NOT_FOUND); }

// When the bucket's stream was made, in nanoseconds since the epoch; nothing
// when the server holds no such stream. A blocking client call.
Result<std::optional<int64_t>> streamMade(const KeyValue::Rep& rep, int64_t millis) {
  VORL_ASSIGN_OR_RETURN(std::shared_ptr<jsCtx> js, rep.js->Waiting(millis));
  jsStreamInfo* si = nullptr;
  jsErrCode code = jsErrCode(0);
  natsStatus s = js_GetStreamInfo(&si, js.get(), ("KV_" + rep.bucket).c_str(), nullptr, &code);
  if (code == JSStreamNotFoundErr) return std::optional<int64_t>();
  if (s != NATS_OK) return Fail(StatusError(s, code));
  const int64_t made = si->Created;
  jsStreamInfo_Destroy(si);
  return std::optional<int64_t>(made);
}

// A write of the key: `last` 0 expects no value yet, none expects nothing.
Result<std::unique_ptr<AckWait>> startWrite(const KeyValue::Rep& rep, const Context& ctx, const std::string& key,
                                            std::string_view value, std::optional<uint64_t> last,
                                            const Headers& headers = {}) {
  if (auto err = ctx.Err()) return Fail(*err);
  VORL_RETURN_IF_ERROR(checkKey(key));
  VORL_ASSIGN_OR_RETURN(natsMsg * m, detail::NewMsg(rep.subjectPrefix + key, value, headers));
  jsPubOptions po;
  jsPubOptions_Init(&po);
  po.MaxWait = detail::WaitFor(ctx, rep.js->wait);
  if (last) {
    if (*last == 0)
      po.ExpectNoMessage = true;
    else
      po.ExpectLastSubjectSeq = *last;
  }
  return PublishAsync(*rep.js->conn, m, po);
}

Result<uint64_t> write(const KeyValue::Rep& rep, const Context& ctx, const std::string& key, std::string_view value,
                       std::optional<uint64_t> last, const Headers& headers = {}) {
  VORL_ASSIGN_OR_RETURN(std::unique_ptr<AckWait> w, startWrite(rep, ctx, key, value, last, headers));
  VORL_ASSIGN_OR_RETURN(PubAck ack, w->Wait(ctx));
  return ack.sequence;
}

}  // namespace

const std::string& KeyValue::Bucket() const { return rep_->bucket; }

Result<Entry> KeyValue::Get(const Context& ctx, const std::string& key) const {
  if (auto err = ctx.Err()) return Fail(*err);
  VORL_RETURN_IF_ERROR(checkKey(key));
  Result<std::optional<Entry>> last = lastOf(*rep_, ctx, key);
  if (last) {
    if (!*last || (*last)->op != Op::Put) return Fail(notFound());
    return std::move(**last);
  }
  if (!IsNoResponders(last.error())) return Fail(last.error());
  // A stream without direct reads: the client's own read, on a task.
  auto rep = rep_;
  int64_t ms = detail::WaitFor(ctx, rep->js->wait);
  return detail::RunBlocking<Entry>(ctx, [rep, key, ms]() -> Result<Entry> {
    VORL_ASSIGN_OR_RETURN(std::shared_ptr<kvStore> kv, storeFor(rep, ms));
    kvEntry* e = nullptr;
    natsStatus s = kvStore_Get(&e, kv.get(), key.c_str());
    if (s != NATS_OK) return Fail(StatusError(s));
    Entry out = entryOf(e);
    kvEntry_Destroy(e);
    return out;
  });
}

Result<uint64_t> KeyValue::Create(const Context& ctx, const std::string& key, std::string_view value) const {
  Result<uint64_t> rev = write(*rep_, ctx, key, value, 0);
  if (rev || !IsWrongLastSequence(rev.error())) return rev;
  // A key whose newest entry is a delete marker holds no value: write over
  // the marker, expecting it still to be the newest.
  Result<std::optional<Entry>> last = lastOf(*rep_, ctx, key);
  if (!last || !*last || (*last)->op == Op::Put) return rev;
  return write(*rep_, ctx, key, value, (*last)->revision);
}

Result<uint64_t> KeyValue::Update(const Context& ctx, const std::string& key, std::string_view value,
                                  uint64_t last) const {
  return write(*rep_, ctx, key, value, last);
}

Result<uint64_t> KeyValue::Put(const Context& ctx, const std::string& key, std::string_view value) const {
  return write(*rep_, ctx, key, value, std::nullopt);
}

PendingWrite KeyValue::PutAsync(const Context& ctx, const std::string& key, std::string_view value) const {
  auto pending = std::make_shared<PendingWrite::Rep>();
  Result<std::unique_ptr<AckWait>> w = startWrite(*rep_, ctx, key, value, std::nullopt);
  if (w)
    pending->ack = std::move(*w);
  else
    pending->err = w.error();
  return PendingWrite(std::move(pending));
}

Result<uint64_t> PendingWrite::Wait(const Context& ctx) const {
  if (!rep_) return Fail("no write was started");
  if (rep_->err) return Fail(*rep_->err);
  VORL_ASSIGN_OR_RETURN(PubAck ack, rep_->ack->Wait(ctx));
  return ack.sequence;
}

Status KeyValue::Delete(const Context& ctx, const std::string& key) const {
  VORL_RETURN_IF_ERROR(write(*rep_, ctx, key, "", std::nullopt, {{"KV-Operation", "DEL"}}));
  return Ok();
}

Result<std::vector<std::string>> KeyValue::Keys(const Context& ctx) const {
  auto rep = rep_;
  int64_t ms = detail::WaitFor(ctx, rep->js->wait);
  return detail::RunBlocking<std::vector<std::string>>(ctx, [rep, ms]() -> Result<std::vector<std::string>> {
    kvWatchOptions o;
    kvWatchOptions_Init(&o);
    o.Timeout = ms;
    VORL_ASSIGN_OR_RETURN(std::shared_ptr<kvStore> kv, storeFor(rep, ms));
    kvKeysList list{nullptr, 0};
    natsStatus s = kvStore_Keys(&list, kv.get(), &o);
    if (s != NATS_OK) return Fail(StatusError(s));
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(list.Count));
    for (int i = 0; i < list.Count; i++) keys.emplace_back(list.Keys[i]);
    kvKeysList_Destroy(&list);
    // The bucket gives its keys in stream order.
    std::sort(keys.begin(), keys.end());
    return keys;
  });
}

namespace {

// One delivery of the watch's subscription: the entry, and after the last
// entry of the replay (the stream had none pending behind it) the end of
// the replay.
void onWatchMsgCb(natsConnection*, natsSubscription*, natsMsg* m, void* closure) {
  auto* feed = static_cast<detail::WatchFeed*>(closure);
  Entry e;
  std::string_view subject = natsMsg_GetSubject(m);
  if (subject.size() > feed->prefix) e.key.assign(subject.substr(feed->prefix));
  if (const char* data = natsMsg_GetData(m); data != nullptr && natsMsg_GetDataLength(m) > 0) {
    e.value.assign(data, static_cast<size_t>(natsMsg_GetDataLength(m)));
  }
  const char* op = nullptr;
  if (natsMsgHeader_Get(m, "KV-Operation", &op) == NATS_OK && op != nullptr) {
    if (std::string_view(op) == "DEL")
      e.op = Op::Delete;
    else if (std::string_view(op) == "PURGE")
      e.op = Op::Purge;
  }
  uint64_t pending = 0;
  jsMsgMetaData* meta = nullptr;
  if (natsMsg_GetMetaData(&meta, m) == NATS_OK) {
    e.revision = meta->Sequence.Stream;
    pending = meta->NumPending;
    jsMsgMetaData_Destroy(meta);
  }
  natsMsg_Destroy(m);
  {
    std::lock_guard lock(feed->mu);
    feed->ready.emplace_back(std::move(e));
    if (!feed->replayed && pending == 0) {
      feed->replayed = true;
      feed->ready.emplace_back(std::nullopt);
    }
  }
  feed->changed.Notify();
}

void onWatchCompleteCb(void* closure) {
  auto* feed = static_cast<detail::WatchFeed*>(closure);
  {
    std::lock_guard lock(feed->js->conn->hooks->mu);
    feed->js->conn->hooks->subscriptionErrors.erase(feed->sub);
  }
  std::shared_ptr<detail::WatchFeed> self;
  {
    std::lock_guard lock(feed->mu);
    feed->closed = true;
    self = std::move(feed->self);
  }
  feed->changed.Notify();
  detail::ReleaseElsewhere(std::move(self));
}

}  // namespace

// The watch is an ordered consumer of the bucket's stream, as the client's
// own watch makes it, but with the heartbeat the caller chose: the client's
// watch takes the default of 5 s, so a watch whose server is gone stays
// silent for 10 to 20 s before the client notices and starts it again.
Result<Watcher> KeyValue::Watch(const Context& ctx, const std::string& pattern, const WatchOptions& opts) const {
  auto rep = rep_;
  int64_t ms = detail::WaitFor(ctx, rep->js->wait);
  return detail::RunBlocking<Watcher>(ctx, [rep, pattern, opts, ms]() -> Result<Watcher> {
    auto feed = std::make_shared<detail::WatchFeed>();
    feed->js = rep->js;
    feed->prefix = rep->subjectPrefix.size();
    // The client starts the watch again on the context it was made on,
    // each time it misses the heartbeats; a request to do so that the bus
    // does not answer is given up after a few heartbeats, and tried again at
    // the next miss, rather than waited for the whole limit.
    int64_t again = opts.heartbeatMillis > 0 ? std::min(ms, std::max<int64_t>(1000, 4 * opts.heartbeatMillis)) : ms;
    VORL_ASSIGN_OR_RETURN(feed->ctx, rep->js->Waiting(again));
    jsOptions jo;
    jsOptions_Init(&jo);
    jo.Wait = ms;
    jsSubOptions so;
    jsSubOptions_Init(&so);
    std::string stream = "KV_" + rep->bucket;
    so.Stream = stream.c_str();
    so.Ordered = true;
    so.Config.DeliverPolicy = opts.includeHistory ? js_DeliverAll : js_DeliverLastPerSubject;
    so.Config.HeadersOnly = opts.metaOnly;
    so.Config.Heartbeat = opts.heartbeatMillis * 1'000'000;
    std::string subject = rep->subjectPrefix + pattern;
    feed->self = feed;
    jsErrCode code = jsErrCode(0);
    natsStatus s =
        js_Subscribe(&feed->sub, feed->ctx.get(), subject.c_str(), onWatchMsgCb, feed.get(), &jo, &so, &code);
    if (s != NATS_OK) {
      Error err = StatusError(s, code);
      std::lock_guard lock(feed->mu);
      feed->self.reset();
      return Fail(err);
    }
    auto w = std::make_shared<Watcher::Rep>();
    w->feed = feed;
    w->kv = rep;
    // The stream the watch begins on: one made later under the same name
    // is another.
    if (Result<std::optional<int64_t>> made = streamMade(*rep, ms); made && *made) w->streamMade = **made;
    if (opts.onTrouble) {
      std::lock_guard lock(rep->js->conn->hooks->mu);
      rep->js->conn->hooks->subscriptionErrors.emplace(feed->sub, opts.onTrouble);
    }
    (void)natsSubscription_SetOnCompleteCB(feed->sub, onWatchCompleteCb, feed.get());
    // An empty replay sends no entry to say it is over: the consumer tells
    // whether it had anything to send.
    jsConsumerInfo* ci = nullptr;
    s = natsSubscription_GetConsumerInfo(&ci, feed->sub, &jo, &code);
    if (s != NATS_OK) {
      Error err = StatusError(s, code);
      Watcher(w).Stop();
      return Fail(err);
    }
    bool empty = ci->NumPending == 0 && ci->Delivered.Consumer == 0;
    jsConsumerInfo_Destroy(ci);
    if (empty) {
      {
        std::lock_guard lock(feed->mu);
        if (!feed->replayed) {
          feed->replayed = true;
          feed->ready.emplace_back(std::nullopt);
        }
      }
      feed->changed.Notify();
    }
    return Watcher(std::move(w));
  });
}

namespace {

// Unsubscribing takes the watch's subscription away at once, which wakes a
// waiting Next, and then deletes its consumer with a request that, while
// the server is away, waits out the whole limit. So the stop runs on a task
// of its own: a context's end hook must not wait, and the many watches of a
// program stopping with its bus gone stop side by side, ended early when
// their connection closes.
void stopWatch(const std::shared_ptr<Watcher::Rep>& rep) {
  rep->stopped.store(true);
  rep->feed->changed.Notify();
  if (rep->stopping.exchange(true)) return;
  auto stop = [feed = rep->feed] { (void)natsSubscription_Unsubscribe(feed->sub); };
  if (Status started = task::Submit(stop); !started) stop();
}

// How long a watch hears nothing before it asks whether its stream is still
// there.
constexpr int64_t kStreamLook = 2000;

// The client's watch does not end when its bucket's stream is deleted: the
// consumer goes with the stream, and the client makes it again and again
// for good, telling only of missed heartbeats tens of seconds later, and
// hears a bucket made again under the name late or never. So a watch that
// hears nothing for a while asks the server for the stream, the one request
// its bucket's bind makes as well: a stream gone, or made again since the
// watch began, ends the watch. No answer (the server away) ends nothing.
Status streamStays(const Watcher::Rep& w, const Context& ctx) {
  auto kv = w.kv;
  const int64_t ms = detail::WaitFor(ctx, std::min(kv->js->wait, kStreamLook));
  Result<std::optional<int64_t>> made =
      detail::RunBlocking<std::optional<int64_t>>(ctx, [kv, ms] { return streamMade(*kv, ms); });
  if (!made) return Ok();
  if (!*made) return Fail(detail::OwnError(NATS_ERR, 0, "the stream of the bucket " + kv->bucket + " is gone"));
  if (w.streamMade != 0 && **made != w.streamMade) {
    return Fail(detail::OwnError(NATS_ERR, 0, "the stream of the bucket " + kv->bucket + " was made again"));
  }
  return Ok();
}

}  // namespace

// The last handle gone stops the watch, so its subscription never outlives
// every reader.
Watcher::Rep::~Rep() {
  if (stopping.load()) return;
  auto stop = [feed = feed] { (void)natsSubscription_Unsubscribe(feed->sub); };
  if (Status started = task::Submit(stop); !started) stop();
}

Result<std::optional<Entry>> Watcher::Next(const Context& ctx, int64_t timeoutMillis) const {
  if (auto err = ctx.Err()) return Fail(*err);
  if (rep_->stopped.load()) return Fail(ErrStopped);
  auto rep = rep_;
  detail::WatchFeed& feed = *rep->feed;
  // Ending ctx stops the watch, as a caller that gives up on it means.
  context::Stop stopOnDone = ctx.AfterDone([rep] { stopWatch(rep); });
  std::optional<context::TimePoint> limit;
  if (timeoutMillis >= 0) limit = context::Clock::now() + std::chrono::milliseconds(timeoutMillis);
  for (;;) {
    uint64_t ticket = feed.changed.Ticket();
    if (auto err = ctx.Err()) return Fail(*err);
    if (rep->stopped.load()) return Fail(ErrStopped);
    {
      std::lock_guard lock(feed.mu);
      if (!feed.ready.empty()) {
        std::optional<Entry> e = std::move(feed.ready.front());
        feed.ready.pop_front();
        return e;
      }
      if (feed.closed) {
        // Ended by the client on its own: with its connection, or as an
        // error of the watch, not a stop.
        if (natsConnection_IsClosed(feed.js->conn->nc)) return Fail(detail::OwnError(NATS_CONNECTION_CLOSED));
        return Fail(Wrap("the watch ended", detail::OwnError(NATS_ILLEGAL_STATE)));
      }
    }
    auto now = context::Clock::now();
    if (limit && now >= *limit) return Fail(detail::OwnError(NATS_TIMEOUT));
    auto slice = now + std::chrono::milliseconds(kStreamLook);
    if (limit && *limit < slice) slice = *limit;
    if (!feed.changed.WaitAfterUntil(ticket, slice) && !(limit && slice == *limit)) {
      // A slice with nothing heard.
      if (Status stays = streamStays(*rep, ctx); !stays) {
        stopOnDone();
        return Fail(Wrap("the watch ended", stays.error()));
      }
    }
  }
}

void Watcher::Stop() const { stopWatch(rep_); }

}  // namespace vorl::platform::bus
