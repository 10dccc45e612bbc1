/*
 * Wraps the NATS C client: settings, connections, messages, requests and subscriptions, with
 * client statuses turned into this layer's errors. Options keeps its first failure, which Connect
 * then reports. Requests on a connection share one wildcard inbox subscription, made at the first
 * of them, and onReplyCb finds the waiter by the number that ends the reply subject. The client
 * gets raw pointers to callback state, so that state holds a shared_ptr to itself, set before the
 * client can call back and released in a final callback. Handlers are copied under a lock and
 * called after it is dropped.
 */
#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "platform/bus/internal.h"

namespace vorl::platform::bus {

// ---- messages -------------------------------------------------------------

Msg detail::MsgAccess::Adopt(natsMsg* m, std::shared_ptr<const void> anchor) {
  // The new Msg takes over m, and the anchor keeps whatever the message depends on alive as long
  // as some copy of the Msg is. Headers are copied out here, so later lookups read plain strings
  // and need neither the client nor the message's lock.
  Msg msg;
  msg.rep_ = std::make_shared<Msg::Rep>();
  msg.rep_->m = m;
  msg.rep_->anchor = std::move(anchor);
  const char** keys = nullptr;
  int count = 0;
  if (natsMsgHeader_Keys(m, &keys, &count) == NATS_OK) {
    for (int i = 0; i < count; i++) {
      const char* value = nullptr;
      if (natsMsgHeader_Get(m, keys[i], &value) == NATS_OK) {
        msg.rep_->headers.emplace_back(keys[i], value != nullptr ? value : "");
      }
    }
    // The key array belongs to the caller, but the strings in it belong to the message, so only
    // the array is freed.
    std::free(static_cast<void*>(keys));
  }
  return msg;
}

namespace {
// Building a string_view from a null pointer is undefined, and the client returns null for an
// absent reply subject, so null becomes an empty view.
std::string_view view(const char* s) { return s != nullptr ? std::string_view(s) : std::string_view(); }
}  // namespace

// The view points into the client's message, so it must not outlive the last Msg that shares this
// Rep. Copy the text to keep it longer.
std::string_view Msg::Subject() const { return rep_ ? view(natsMsg_GetSubject(rep_->m)) : std::string_view(); }
std::string_view Msg::Reply() const { return rep_ ? view(natsMsg_GetReply(rep_->m)) : std::string_view(); }

// The length comes from the client rather than from a terminator, so payloads with zero bytes come
// through whole. As with Subject, the view lives only as long as the message.
std::string_view Msg::Data() const {
  if (!rep_) return {};
  const char* data = natsMsg_GetData(rep_->m);
  int len = natsMsg_GetDataLength(rep_->m);
  if (data == nullptr || len <= 0) return {};
  return std::string_view(data, static_cast<size_t>(len));
}

// Names are compared byte for byte, so case matters, and the first match wins. A header that is
// present but empty gives an empty string, while an absent one gives nullopt.
std::optional<std::string> Msg::Header(std::string_view name) const {
  if (!rep_) return std::nullopt;
  for (const auto& [k, v] : rep_->headers) {
    if (k == name) return v;
  }
  return std::nullopt;
}

Headers Msg::AllHeaders() const { return rep_ ? rep_->headers : Headers(); }

namespace {
// One answer to a JetStream message, under the message's lock.
template <class F>
Status answer(Msg::Rep& rep, F call) {
  // Copies of a Msg share one Rep, so two threads may answer the same message through different
  // copies. The lock lets one call at a time reach the client's message.
  std::lock_guard lock(rep.mu);
  natsStatus s = call(rep.m);
  if (s != NATS_OK) return Fail(StatusError(s));
  return Ok();
}
}  // namespace

Status Msg::Ack() const {
  return answer(*rep_, [](natsMsg* m) { return natsMsg_Ack(m, nullptr); });
}
Status Msg::NakWithDelay(int64_t delayMillis) const {
  return answer(*rep_, [delayMillis](natsMsg* m) { return natsMsg_NakWithDelay(m, delayMillis, nullptr); });
}
Status Msg::Term() const {
  return answer(*rep_, [](natsMsg* m) { return natsMsg_Term(m, nullptr); });
}

// Takes the same lock as the answers, since it reads the same client message. The count is copied
// out before the metadata that holds it is destroyed. A message that did not come from JetStream
// has no such metadata and gives an error.
Result<uint64_t> Msg::Delivered() const {
  std::lock_guard lock(rep_->mu);
  jsMsgMetaData* meta = nullptr;
  natsStatus s = natsMsg_GetMetaData(&meta, rep_->m);
  if (s != NATS_OK) return Fail(StatusError(s));
  uint64_t n = meta->NumDelivered;
  jsMsgMetaData_Destroy(meta);
  return n;
}

namespace detail {
// On success the caller owns the returned message and must destroy it, as Publish and Request do
// once they have published it. The payload size is narrowed to int, so data must fit that range. A
// header name that occurs twice keeps its last value, because Set replaces what is there.
Result<natsMsg*> NewMsg(const std::string& subject, std::string_view data, const Headers& headers, const char* reply) {
  natsMsg* m = nullptr;
  natsStatus s = natsMsg_Create(&m, subject.c_str(), reply, data.data(), static_cast<int>(data.size()));
  if (s != NATS_OK) return Fail(StatusError(s));
  for (const auto& [k, v] : headers) {
    s = natsMsgHeader_Set(m, k.c_str(), v.c_str());
    if (s != NATS_OK) {
      Error e = StatusError(s);
      // Nobody else has seen the message yet, so a header failure has to destroy it here.
      natsMsg_Destroy(m);
      return Fail(e);
    }
  }
  return m;
}
}  // namespace detail

// ---- settings -------------------------------------------------------------

namespace {
natsOptions* native(void* opts) { return static_cast<natsOptions*>(opts); }
}  // namespace

Options::Options() {
  natsOptions* o = nullptr;
  natsStatus s = natsOptions_Create(&o);
  opts_ = o;
  // After a failed create the error is already set, so the setters that call the client skip that
  // call and Connect refuses these options.
  if (s != NATS_OK) err_ = StatusError(s);
}

Options::~Options() { natsOptions_Destroy(native(opts_)); }

// Keeps the first failure: a later one does not replace it, and a later success does not clear it.
// That lets callers chain setters and look at the outcome once, through Err or Connect.
Options& Options::apply(int status) {
  auto s = static_cast<natsStatus>(status);
  if (s != NATS_OK && !err_) err_ = StatusError(s);
  return *this;
}

// Splits on commas, trims blanks and drops empty items. For "a, ,b" the items are "a", " " and
// "b", and the result is "a" and "b". An empty or blank text gives an empty list.
std::vector<std::string> ServerURLs(std::string_view url) {
  std::vector<std::string> out;
  constexpr std::string_view blanks = " \t\r\n\v\f";
  // The bound is <= so that the text after a final comma is visited too: for "a," the second pass
  // starts at 2, the size, and finds an empty item. With no comma left, end is the size and at
  // moves past it, which ends the loop.
  for (size_t at = 0; at <= url.size();) {
    size_t end = std::min(url.find(',', at), url.size());
    std::string_view item = url.substr(at, end - at);
    size_t first = item.find_first_not_of(blanks);
    if (first != std::string_view::npos)
      out.emplace_back(item.substr(first, item.find_last_not_of(blanks) - first + 1));
    at = end + 1;
  }
  return out;
}

Options& Options::URL(const std::string& url) {
  if (err_) return *this;
  std::vector<std::string> servers = ServerURLs(url);
  // One server, or none the client could take: the client's own reading,
  // and its own refusal.
  // Either form replaces the other, set before.
  natsOptions* o = native(opts_);
  if (servers.size() <= 1) {
    apply(natsOptions_SetServers(o, nullptr, 0));
    // With no usable item the text goes to the client as it was given, so the error is the
    // client's own. A single item goes in trimmed.
    return apply(natsOptions_SetURL(o, servers.empty() ? url.c_str() : servers[0].c_str()));
  }
  // These pointers borrow from servers, which must stay unchanged until SetServers has returned.
  std::vector<const char*> list;
  list.reserve(servers.size());
  for (const std::string& s : servers) list.push_back(s.c_str());
  apply(natsOptions_SetURL(o, nullptr));
  return apply(natsOptions_SetServers(o, list.data(), static_cast<int>(list.size())));
}
Options& Options::UserInfo(const std::string& user, const std::string& password) {
  return err_ ? *this : apply(natsOptions_SetUserInfo(native(opts_), user.c_str(), password.c_str()));
}
Options& Options::Name(const std::string& name) {
  return err_ ? *this : apply(natsOptions_SetName(native(opts_), name.c_str()));
}
Options& Options::InboxPrefix(const std::string& prefix) {
  if (err_) return *this;
  apply(natsOptions_SetCustomInboxPrefix(native(opts_), prefix.c_str()));
  // The prefix is remembered only once the client has accepted it, because Rep::Replies builds its
  // own reply subjects from this copy and both must agree. An empty prefix stands for the client's
  // default.
  if (!err_) inboxPrefix_ = prefix.empty() ? "_INBOX" : prefix;
  return *this;
}
Options& Options::MaxReconnect(int attempts) {
  return err_ ? *this : apply(natsOptions_SetMaxReconnect(native(opts_), attempts));
}
Options& Options::ReconnectWait(int64_t millis) {
  return err_ ? *this : apply(natsOptions_SetReconnectWait(native(opts_), millis));
}
Options& Options::RetryOnFailedConnect(bool retry) {
  // Only noted here: the client takes this setting together with a callback and its closure, and
  // those do not exist until Connect.
  retry_ = retry;
  return *this;
}
Options& Options::Secure(bool secure) { return err_ ? *this : apply(natsOptions_SetSecure(native(opts_), secure)); }
Options& Options::ConnectTimeout(int64_t millis) {
  return err_ ? *this : apply(natsOptions_SetTimeout(native(opts_), millis));
}

Options& Options::OnError(ErrorHandler h) {
  handlers_.onError = std::move(h);
  return *this;
}
Options& Options::OnReconnected(EventHandler h) {
  handlers_.onReconnected = std::move(h);
  return *this;
}
Options& Options::OnConnected(EventHandler h) {
  handlers_.onConnected = std::move(h);
  return *this;
}
Options& Options::OnDisconnected(EventHandler h) {
  handlers_.onDisconnected = std::move(h);
  return *this;
}
ErrorHandler Options::CurrentErrorHandler() const { return handlers_.onError; }
EventHandler Options::CurrentReconnectedHandler() const { return handlers_.onReconnected; }

Status Options::Err() const {
  if (err_) return Fail(*err_);
  return Ok();
}

// ---- connection -----------------------------------------------------------

namespace {

using detail::Hooks;

// Returns a copy so that the handler runs without the lock. A handler that calls
// SetReconnectedHandler takes the same lock and would otherwise block on itself.
EventHandler takeEvent(Hooks* h, EventHandler detail::Handlers::* which) {
  std::lock_guard lock(h->mu);
  return h->handlers.*which;
}

// An error goes to the handler registered for its subscription if there is one, otherwise to the
// connection's handler. An error without a subscription can only take the second way.
void onErrorCb(natsConnection* nc, natsSubscription* sub, natsStatus status, void* closure) {
  auto* h = static_cast<Hooks*>(closure);
  ErrorHandler handle;
  bool own = false;
  {
    std::lock_guard lock(h->mu);
    auto routed = sub != nullptr ? h->subscriptionErrors.find(sub) : h->subscriptionErrors.end();
    own = routed != h->subscriptionErrors.end();
    handle = own ? routed->second : h->handlers.onError;
  }
  if (!handle) return;
  auto failure = std::make_shared<Failure>();
  failure->status = status;
  // The connection's last error need not be the subscription's.
  const char* text = nullptr;
  if (!own) natsConnection_GetLastError(nc, &text);
  if (text != nullptr) failure->text = text;
  // The message falls back to the client's general text for the status when no specific text was
  // found, which includes every error routed to a subscription's own handler. The status itself
  // travels in the payload.
  std::string message = failure->text.empty() ? std::string(natsStatus_GetText(status)) : failure->text;
  handle(Error(std::move(message)).WithPayload(std::move(failure)));
}

void onReconnectedCb(natsConnection*, void* closure) {
  if (auto f = takeEvent(static_cast<Hooks*>(closure), &detail::Handlers::onReconnected)) f();
}
void onConnectedCb(natsConnection*, void* closure) {
  if (auto f = takeEvent(static_cast<Hooks*>(closure), &detail::Handlers::onConnected)) f();
}
// The client says disconnected on a close as well; that is no loss.
void onDisconnectedCb(natsConnection* nc, void* closure) {
  if (natsConnection_IsClosed(nc)) return;
  if (auto f = takeEvent(static_cast<Hooks*>(closure), &detail::Handlers::onDisconnected)) f();
}

// The client's last callback: afterwards the hooks let go of the handlers
// (which may hold the connection) and of themselves.
void onClosedCb(natsConnection*, void* closure) {
  auto* h = static_cast<Hooks*>(closure);
  detail::Handlers handlers;
  std::shared_ptr<Hooks> self;
  {
    std::lock_guard lock(h->mu);
    handlers = std::exchange(h->handlers, {});
    // The local self keeps the Hooks, and so the mutex being held, alive until the lock is
    // dropped. Releasing it inside the locked block could destroy a locked mutex.
    self = std::move(h->self);
  }
  detail::ReleaseElsewhere(std::make_pair(std::move(handlers), std::move(self)));
}

}  // namespace

Result<Connection> Connection::Connect(Options& opts) {
  if (opts.err_) return Fail(*opts.err_);
  auto hooks = std::make_shared<Hooks>();
  // The connection works on its own copy of the handlers, so a later change to opts does not reach
  // it.
  hooks->handlers = opts.handlers_;
  natsOptions* o = native(opts.opts_);
  natsStatus s = natsOptions_SetErrorHandler(o, onErrorCb, hooks.get());
  if (s == NATS_OK) s = natsOptions_SetReconnectedCB(o, onReconnectedCb, hooks.get());
  if (s == NATS_OK) s = natsOptions_SetDisconnectedCB(o, onDisconnectedCb, hooks.get());
  if (s == NATS_OK) s = natsOptions_SetClosedCB(o, onClosedCb, hooks.get());
  if (s == NATS_OK)
    s = natsOptions_SetRetryOnFailedConnect(o, opts.retry_, opts.retry_ ? onConnectedCb : nullptr, hooks.get());
  // A request or publish leaves at once: this layer's calls wait for their
  // answers, and the client's flusher would hold each back about a
  // millisecond to batch it with others.
  if (s == NATS_OK) s = natsOptions_SetSendAsap(o, true);
  if (s != NATS_OK) return Fail(StatusError(s));

  // From here the Hooks keep themselves alive, because the client holds only a raw pointer to
  // them. It is set after the option calls, so a failure among those leaves no cycle behind.
  hooks->self = hooks;
  natsConnection* nc = nullptr;
  s = natsConnection_Connect(&nc, o);
  // NATS_NOT_YET_CONNECTED counts as success: with retry on, the client goes on trying in the
  // background and onConnectedCb reports the first connection.
  if (s != NATS_OK && s != NATS_NOT_YET_CONNECTED) {
    Error err = StatusError(s);
    std::lock_guard lock(hooks->mu);
    // No connection came of it, so the cycle is broken by hand. The local hooks still owns the
    // object while its mutex is locked.
    hooks->self.reset();
    return Fail(err);
  }
  auto rep = std::make_shared<Rep>();
  rep->nc = nc;
  rep->hooks = std::move(hooks);
  rep->inboxPrefix = opts.inboxPrefix_;
  return Connection(std::move(rep));
}

// Closes the client library as a whole, not one connection, and waits up to the given time for it
// to finish.
Status CloseClient(int64_t waitMillis) {
  natsStatus s = nats_CloseAndWait(waitMillis);
  if (s != NATS_OK) return Fail(StatusError(s));
  return Ok();
}

Connection::Rep::~Rep() {
  // The two tables go first: their client objects hold the connection.
  {
    std::lock_guard lock(mu);
    // This drops only the connection's share of each table. Replies also holds itself until
    // onRepliesCompleteCb runs, so a reply callback still in progress keeps its state.
    acks.reset();
    replies.reset();
  }
  natsConnection_Destroy(nc);
}

// ---- requests -------------------------------------------------------------

namespace {

// With the prefix "_INBOX.abc." a reply to "_INBOX.abc.7" has the token "7" and goes to waiter 7.
// This function owns m and must either destroy it or pass it to Adopt on each path.
void onReplyCb(natsConnection*, natsSubscription*, natsMsg* m, void* closure) {
  auto* r = static_cast<detail::Replies*>(closure);
  std::string_view subject = view(natsMsg_GetSubject(m));
  std::shared_ptr<detail::Slot<Msg>> slot;
  if (subject.starts_with(r->prefix)) {
    std::string_view token = subject.substr(r->prefix.size());
    uint64_t id = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), id);
    // The whole token must be a number: "7x" stops before its end and an empty token fails to
    // parse, and both are treated as unknown.
    if (ec == std::errc() && end == token.data() + token.size()) {
      std::lock_guard lock(r->mu);
      if (auto it = r->waiting.find(id); it != r->waiting.end()) {
        // The waiter leaves the table as its reply is taken, so a second reply to the same request
        // finds nobody and is dropped.
        slot = std::move(it->second);
        r->waiting.erase(it);
      }
    }
  }
  if (!slot) {
    natsMsg_Destroy(m);  // late, or never asked for
    return;
  }
  // The server answers with this empty status message when nobody listens on the subject. It
  // becomes an error at once, so the caller need not wait out its timeout.
  if (natsMsg_IsNoResponders(m)) {
    natsMsg_Destroy(m);
    slot->Set(Fail(detail::OwnError(NATS_NO_RESPONDERS)));
    return;
  }
  slot->Set(detail::MsgAccess::Adopt(m, nullptr));
}

void onRepliesCompleteCb(void* closure) {
  auto* r = static_cast<detail::Replies*>(closure);
  std::shared_ptr<detail::Replies> self;
  {
    std::lock_guard lock(r->mu);
    self = std::move(r->self);
  }
  detail::ReleaseElsewhere(std::move(self));
}

}  // namespace

detail::Replies::~Replies() { natsSubscription_Destroy(sub); }

Result<std::shared_ptr<detail::Replies>> Connection::Rep::Replies() {
  // Held through the whole creation, so that two first requests at the same moment cannot make two
  // subscriptions. A failure leaves replies unset, and the next request tries again.
  std::lock_guard lock(mu);
  if (replies) return replies;
  natsInbox* inbox = nullptr;
  natsStatus s = natsInbox_Create(&inbox);
  if (s != NATS_OK) return Fail(StatusError(s));
  // "_INBOX.<unique>": the unique part under the connection's own prefix.
  std::string unique(view(inbox));
  natsInbox_Destroy(inbox);
  if (auto dot = unique.find('.'); dot != std::string::npos) unique.erase(0, dot + 1);
  auto r = std::make_shared<detail::Replies>();
  // From "_INBOX.abc" the part "abc" is kept, so a connection prefix "p" gives "p.abc." here. The
  // "*" subscribed to below matches exactly one further token, the request's number.
  r->prefix = inboxPrefix + "." + unique + ".";
  // Set before subscribing, since the client receives a raw pointer to r.
  r->self = r;
  s = natsConnection_Subscribe(&r->sub, nc, (r->prefix + "*").c_str(), onReplyCb, r.get());
  if (s != NATS_OK) {
    Error err = StatusError(s);
    std::lock_guard rlock(r->mu);
    r->self.reset();
    return Fail(err);
  }
  // Every reply is awaited by someone: none is dropped for a full queue.
  (void)natsSubscription_SetPendingLimits(r->sub, -1, -1);
  // Closed before the hook was set: the state stays alive for good (a
  // rare, bounded leak over a crash).
  (void)natsSubscription_SetOnCompleteCB(r->sub, onRepliesCompleteCb, r.get());
  replies = r;
  return r;
}

void Connection::Close() const {
  if (rep_) natsConnection_Close(rep_->nc);
}

bool Connection::IsClosed() const { return !rep_ || natsConnection_IsClosed(rep_->nc); }

// Success means the client accepted the message, not that the server has it; Flush afterwards
// waits for the server's answer. The client does not take over the message, so it is destroyed
// whatever the status.
Status Connection::Publish(const std::string& subject, std::string_view data, const Headers& headers) const {
  auto m = detail::NewMsg(subject, data, headers);
  if (!m) return Fail(m.error());
  natsStatus s = natsConnection_PublishMsg(rep_->nc, *m);
  natsMsg_Destroy(*m);
  if (s != NATS_OK) return Fail(StatusError(s));
  return Ok();
}

Status Connection::Flush(const Context& ctx) const {
  // The closure holds its own reference, so the connection outlives a caller that leaves when its
  // context ends. The floor of 1 keeps a zero or negative wait from the client when no time is
  // left.
  auto rep = rep_;
  int64_t ms = std::max<int64_t>(1, ctx.RemainingMillis(30000));
  return detail::RunBlocking<void>(ctx, [rep, ms]() -> Status {
    natsStatus s = natsConnection_FlushTimeout(rep->nc, ms);
    if (s != NATS_OK) return Fail(StatusError(s));
    return Ok();
  });
}

Result<Msg> Connection::Request(const Context& ctx, const std::string& subject, std::string_view data,
                                const Headers& headers, int64_t timeoutMillis) const {
  return detail::Request(*rep_, ctx, subject, data, headers, timeoutMillis);
}

Result<Msg> detail::Request(Connection::Rep& rep, const Context& ctx, const std::string& subject, std::string_view data,
                            const Headers& headers, int64_t timeoutMillis) {
  if (auto err = ctx.Err()) return Fail(*err);
  VORL_ASSIGN_OR_RETURN(std::shared_ptr<detail::Replies> replies, rep.Replies());
  auto slot = std::make_shared<detail::Slot<Msg>>();
  uint64_t id;
  {
    std::lock_guard lock(replies->mu);
    // The waiter is entered before the message is published, because the reply may arrive on the
    // client's thread before the publish call returns. Numbers start at 1 and are not reused on
    // this connection.
    id = ++replies->next;
    replies->waiting.emplace(id, slot);
  }
  // Each way out without a reply must call this, or the entry stays in the table and
  // PendingRequests counts it. Erasing is harmless if onReplyCb has already removed the entry.
  auto forget = [&] {
    std::lock_guard lock(replies->mu);
    replies->waiting.erase(id);
  };
  std::string reply = replies->prefix + std::to_string(id);
  auto m = detail::NewMsg(subject, data, headers, reply.c_str());
  if (!m) {
    forget();
    return Fail(m.error());
  }
  natsStatus s = natsConnection_PublishMsg(rep.nc, *m);
  natsMsg_Destroy(*m);
  if (s != NATS_OK) {
    forget();
    return Fail(StatusError(s));
  }
  // The time starts after publishing, so a slow publish does not use it up. A timeout of 0 or less
  // is treated as 1 millisecond.
  auto until = context::Clock::now() + std::chrono::milliseconds(std::max<int64_t>(1, timeoutMillis));
  std::optional<Result<Msg>> out = slot->Wait(ctx, until);
  if (out) return std::move(*out);
  forget();  // a reply that comes later is dropped
  // The wait ends without an outcome for two reasons, and an ended context is reported in
  // preference to the timeout.
  if (auto err = ctx.Err()) return Fail(*err);
  return Fail(detail::OwnError(NATS_TIMEOUT));
}

// For stream "S" and subject "a.b" the request goes to "$JS.API.DIRECT.GET.S.a.b". Apart from no
// responders, a status in the reply is not turned into an error here, so the caller has to look at
// the message's headers.
Result<Msg> Connection::DirectGet(const Context& ctx, const std::string& stream, const std::string& subject,
                                  int64_t timeoutMillis) const {
  return Request(ctx, "$JS.API.DIRECT.GET." + stream + "." + subject, "", {}, timeoutMillis);
}

// Takes effect from the next reconnect. A handler that takeEvent has already copied may still run
// after this returns.
void Connection::SetReconnectedHandler(EventHandler h) const {
  std::lock_guard lock(rep_->hooks->mu);
  rep_->hooks->handlers.onReconnected = std::move(h);
}

EventHandler Connection::ReconnectedHandler() const {
  std::lock_guard lock(rep_->hooks->mu);
  return rep_->hooks->handlers.onReconnected;
}

std::string Connection::LastError() const {
  const char* text = nullptr;
  natsConnection_GetLastError(rep_->nc, &text);
  return text != nullptr ? text : "";
}

bool Connection::IsConnected() const { return rep_ && natsConnection_Status(rep_->nc) == NATS_CONN_STATUS_CONNECTED; }

namespace {
// How many wait in a table of the connection made at its first use.
template <class Table>
size_t waitingIn(std::mutex& mu, const std::shared_ptr<Table>& made) {
  // The table pointer is taken by reference so that it is read under mu, which Rep::Replies holds
  // while it sets it. The copy keeps the table alive once mu is dropped, and the two locks are not
  // held together. A table not made yet counts as 0 and is not created.
  std::shared_ptr<Table> t;
  {
    std::lock_guard lock(mu);
    t = made;
  }
  if (!t) return 0;
  std::lock_guard lock(t->mu);
  return t->waiting.size();
}
}  // namespace

size_t Connection::PendingRequests() const { return waitingIn(rep_->mu, rep_->replies); }
size_t Connection::PendingPublishes() const { return waitingIn(rep_->mu, rep_->acks); }

// ---- subscriptions --------------------------------------------------------

// A live subscription keeps itself (and through conn, the connection)
// alive until the client says its last delivery has returned.
struct Subscription::Rep {
  natsSubscription* sub = nullptr;
  std::shared_ptr<Connection::Rep> conn;
  std::mutex mu;
  std::function<void(const Msg&)> handle;
  std::shared_ptr<Rep> self;
  ~Rep() { natsSubscription_Destroy(sub); }
};

namespace {

void onMsgCb(natsConnection*, natsSubscription*, natsMsg* m, void* closure) {
  auto* rep = static_cast<Subscription::Rep*>(closure);
  std::function<void(const Msg&)> handle;
  // The message carries this reference, so one kept after the handler returns still holds the
  // subscription and its connection, and can be answered later.
  std::shared_ptr<Subscription::Rep> anchor;
  {
    std::lock_guard lock(rep->mu);
    handle = rep->handle;
    anchor = rep->self;
  }
  Msg msg = detail::MsgAccess::Adopt(m, anchor);
  if (handle) handle(msg);
}

void onSubCompleteCb(void* closure) {
  auto* rep = static_cast<Subscription::Rep*>(closure);
  std::function<void(const Msg&)> handle;
  std::shared_ptr<Subscription::Rep> self;
  {
    std::lock_guard lock(rep->mu);
    // The handler is let go along with self because it may itself hold the Subscription, a cycle
    // that would keep the Rep alive.
    handle = std::move(rep->handle);
    self = std::move(rep->self);
  }
  detail::ReleaseElsewhere(std::make_pair(std::move(handle), std::move(self)));
}

}  // namespace

Result<Subscription> Connection::Subscribe(const std::string& subject, std::function<void(const Msg&)> handle) const {
  auto rep = std::make_shared<Subscription::Rep>();
  rep->conn = rep_;
  rep->handle = std::move(handle);
  // The Rep is complete before the client learns of it, since the first message may be delivered
  // before the subscribe call returns.
  rep->self = rep;
  natsStatus s = natsConnection_Subscribe(&rep->sub, rep_->nc, subject.c_str(), onMsgCb, rep.get());
  if (s != NATS_OK) {
    Error err = StatusError(s);
    std::lock_guard lock(rep->mu);
    rep->self.reset();
    return Fail(err);
  }
  // Closed before the hook was set: its deliveries may still run, so the
  // state stays alive for good (a rare, bounded leak over a crash).
  (void)natsSubscription_SetOnCompleteCB(rep->sub, onSubCompleteCb, rep.get());
  return Subscription(rep);
}

// Stops the subscription at the client but frees nothing here. A handler may still be running when
// this returns; the Rep lets go of itself in onSubCompleteCb.
Status Subscription::Unsubscribe() const {
  natsStatus s = natsSubscription_Unsubscribe(rep_->sub);
  if (s != NATS_OK) return Fail(StatusError(s));
  return Ok();
}

}  // namespace vorl::platform::bus
