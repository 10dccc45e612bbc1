#include <algorithm>

#include "platform/bus/await.h"
#include "platform/bus/internal.h"

namespace vorl::platform::bus {

namespace {

Status check(natsStatus s, jsErrCode code = jsErrCode(0)) {
  if (s != NATS_OK) return Fail(StatusError(s, code));
  return Ok();
}

// A wait for one JetStream call: the time left of ctx, at most the
// context's own wait, at least a millisecond (the client refuses 0).
int64_t waitFor(const Context& ctx, int64_t wait) { return std::max<int64_t>(1, std::min(wait, ctx.RemainingMillis(wait))); }

}  // namespace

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
  auto m = detail::NewMsg(subject, data, headers);
  if (!m) return Fail(m.error());
  std::shared_ptr<natsMsg> msg(*m, natsMsg_Destroy);
  auto rep = rep_;
  int64_t ms = waitFor(ctx, rep->wait);
  return detail::Await<PubAck>(ctx, [rep, msg, opts, ms]() -> Result<PubAck> {
    jsPubOptions po;
    jsPubOptions_Init(&po);
    po.MaxWait = ms;
    if (!opts.msgId.empty()) po.MsgId = opts.msgId.c_str();
    if (opts.expectLastSubjectSeq) {
      // The client reads 0 as "no expectation"; a subject with no message
      // yet is expected with ExpectNoMessage.
      if (*opts.expectLastSubjectSeq == 0) po.ExpectNoMessage = true;
      else po.ExpectLastSubjectSeq = *opts.expectLastSubjectSeq;
    }
    jsPubAck* ack = nullptr;
    jsErrCode code = jsErrCode(0);
    natsStatus s = js_PublishMsg(&ack, rep->js, msg.get(), &po, &code);
    if (s != NATS_OK) return Fail(StatusError(s, code));
    PubAck out;
    if (ack != nullptr) {
      if (ack->Stream != nullptr) out.stream = ack->Stream;
      out.sequence = ack->Sequence;
      out.duplicate = ack->Duplicate;
      jsPubAck_Destroy(ack);
    }
    return out;
  });
}

Result<KeyValue> JetStream::BindKeyValue(const Context& ctx, const std::string& bucket) const {
  auto rep = rep_;
  return detail::Await<KeyValue>(ctx, [rep, bucket]() -> Result<KeyValue> {
    auto kv = std::make_shared<KeyValue::Rep>();
    kv->js = rep;
    kv->bucket = bucket;
    natsStatus s = js_KeyValue(&kv->kv, rep->js, bucket.c_str());
    if (s != NATS_OK) return Fail(StatusError(s));
    return KeyValue(std::move(kv));
  });
}

Result<KeyValue> JetStream::CreateKeyValue(const Context& ctx, const KeyValueConfig& cfg) const {
  auto rep = rep_;
  return detail::Await<KeyValue>(ctx, [rep, cfg]() -> Result<KeyValue> {
    kvConfig c;
    kvConfig_Init(&c);
    c.Bucket = cfg.bucket.c_str();
    c.History = static_cast<uint8_t>(cfg.history);
    auto kv = std::make_shared<KeyValue::Rep>();
    kv->js = rep;
    kv->bucket = cfg.bucket;
    natsStatus s = js_CreateKeyValue(&kv->kv, rep->js, &c);
    if (s != NATS_OK) return Fail(StatusError(s));
    return KeyValue(std::move(kv));
  });
}

Status JetStream::DeleteKeyValue(const Context& ctx, const std::string& bucket) const {
  auto rep = rep_;
  return detail::Await<void>(ctx, [rep, bucket]() -> Status { return check(js_DeleteKeyValue(rep->js, bucket.c_str())); });
}

Status JetStream::AddStream(const Context& ctx, const StreamConfig& cfg) const {
  auto rep = rep_;
  return detail::Await<void>(ctx, [rep, cfg]() -> Status {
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
    jsStreamInfo* info = nullptr;
    jsErrCode code = jsErrCode(0);
    natsStatus s = js_AddStream(&info, rep->js, &c, nullptr, &code);
    jsStreamInfo_Destroy(info);
    return check(s, code);
  });
}

Status JetStream::AddPullConsumer(const Context& ctx, const std::string& stream, const ConsumerConfig& cfg) const {
  auto rep = rep_;
  return detail::Await<void>(ctx, [rep, stream, cfg]() -> Status {
    jsConsumerConfig c;
    jsConsumerConfig_Init(&c);
    c.Durable = cfg.durable.c_str();
    c.AckPolicy = js_AckExplicit;
    if (!cfg.filterSubject.empty()) c.FilterSubject = cfg.filterSubject.c_str();
    if (cfg.ackWaitMillis > 0) c.AckWait = cfg.ackWaitMillis * 1000000;
    if (cfg.maxDeliver > 0) c.MaxDeliver = cfg.maxDeliver;
    jsConsumerInfo* info = nullptr;
    jsErrCode code = jsErrCode(0);
    natsStatus s = js_AddConsumer(&info, rep->js, stream.c_str(), &c, nullptr, &code);
    jsConsumerInfo_Destroy(info);
    return check(s, code);
  });
}

Result<PullSubscription> JetStream::BindPull(const Context& ctx, const std::string& stream,
                                             const std::string& consumer) const {
  auto rep = rep_;
  return detail::Await<PullSubscription>(ctx, [rep, stream, consumer]() -> Result<PullSubscription> {
    jsSubOptions so;
    jsSubOptions_Init(&so);
    so.Stream = stream.c_str();
    so.Consumer = consumer.c_str();
    auto sub = std::make_shared<PullSubscription::Rep>();
    sub->js = rep;
    jsErrCode code = jsErrCode(0);
    natsStatus s = js_PullSubscribe(&sub->sub, rep->js, nullptr, consumer.c_str(), nullptr, &so, &code);
    if (s != NATS_OK) return Fail(StatusError(s, code));
    return PullSubscription(std::move(sub));
  });
}

Result<Msg> PullSubscription::FetchOne(const Context& ctx, int64_t waitMillis) const {
  auto rep = rep_;
  int64_t ms = std::max<int64_t>(1, std::min(waitMillis, ctx.RemainingMillis(waitMillis)));
  return detail::Await<Msg>(ctx, [rep, ms]() -> Result<Msg> {
    std::lock_guard lock(rep->fetching);
    natsMsgList list{nullptr, 0};
    jsErrCode code = jsErrCode(0);
    natsStatus s = natsSubscription_Fetch(&list, rep->sub, 1, ms, &code);
    if (s != NATS_OK) return Fail(StatusError(s, code));
    if (list.Count < 1 || list.Msgs[0] == nullptr) {
      natsMsgList_Destroy(&list);
      return Fail(StatusError(NATS_TIMEOUT));
    }
    natsMsg* m = list.Msgs[0];
    list.Msgs[0] = nullptr;
    natsMsgList_Destroy(&list);
    return Msg::Adopt(m, rep);
  });
}

}  // namespace vorl::platform::bus
