#include "cmd/vorl-delivery-assigner/start.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/follow.h"
#include "cmd/vorl-delivery-assigner/put_acts.h"
#include "platform/fmt/fmt.h"
#include "sdk/asks/condition.h"
#include "sdk/process/account.h"
#include "sdk/process/pin.h"

namespace vorl::assigner {

namespace bus = platform::bus;
namespace fmt = platform::fmt;
namespace process = sdk::process;

namespace {

// The wait of every JetStream call of the first connection: bucket reads,
// writes and watches, and the acknowledgement of a condition.
constexpr int64_t kJetStreamWaitMillis = 5'000;

// Closes a connection when it leaves scope, so every way out of the start
// closes what it opened, the later connection first.
class Closing {
 public:
  explicit Closing(std::function<void()> close) : close_(std::move(close)) {}
  Closing(const Closing&) = delete;
  Closing& operator=(const Closing&) = delete;
  ~Closing() { close_(); }

 private:
  std::function<void()> close_;
};

// Logs a connection's outages, once when it is lost and once when it is
// back; the client reconnects by itself in between.
void logOutages(bus::Options& o, const std::string& name, const LogFn& log) {
  o.OnDisconnected([log, name] { log("the bus connection " + name + " was lost: reconnecting"); });
  o.OnReconnected([log, name] { log("the bus connection " + name + " is back"); });
}

}  // namespace

std::vector<sdk::announce::State> KeptStates() {
  return {{"asks", true}, {"compositions", true}, {"differences", true}, {"puts", true}, {"wants", true}};
}

LogFn LogTo(std::FILE* out) {
  return [out](const std::string& message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    std::string line;
    line.reserve(kModule.size() + 2 + n + message.size() + 1);
    line.append(kModule).append(": ").append(stamp, n).append(message);
    if (message.empty() || message.back() != '\n') line += '\n';
    // One write per line: lines of several tasks never interleave.
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
  };
}

Result<ByName<bus::KeyValue>> Open(const Context& ctx, const bus::JetStream& js, const LogFn& log,
                                   const std::function<Error(const Error&)>& cause) {
  ByName<bus::KeyValue> buckets;
  auto bind = [&](std::string_view name) -> Status {
    Result<bus::KeyValue> kv = js.BindKeyValue(ctx, std::string(name));
    if (kv) {
      buckets.emplace(std::string(name), std::move(*kv));
      return Ok();
    }
    const Error why = cause ? cause(kv.error()) : kv.error();
    if (name == kPutsBucket) {
      log(fmt::Sprintf("the bucket %s cannot be opened (%v): no put is taken further until the assigner starts again",
                       name, why.Text()));
      return Ok();
    }
    return Fail(fmt::Errorf("the bucket %s cannot be opened: %w", name, why));
  };
  for (std::string_view name : ReadBuckets) VORL_RETURN_IF_ERROR(bind(name));
  for (std::string_view name : OwnBuckets) VORL_RETURN_IF_ERROR(bind(name));
  return buckets;
}

SayFn SayVia(const Context& ctx, const bus::JetStream& js) {
  return [ctx, js](const sdk::asks::Condition& c) -> Status {
    VORL_ASSIGN_OR_RETURN(std::string subject, sdk::asks::ConditionSubject(kModule));
    VORL_ASSIGN_OR_RETURN(std::string bytes, sdk::asks::EncodeCondition(c));
    VORL_RETURN_IF_ERROR(js.Publish(ctx, subject, bytes));
    return Ok();
  };
}

Result<platform::json::Raw> Emitting::Call(const std::string& key, const platform::json::Raw& body) {
  return conn_.Call(key, body);
}

Result<platform::json::Raw> Emitting::CallOn(const std::string& node, const std::string& key,
                                             const platform::json::Raw& body) {
  return conn_.CallOn(node, key, body);
}

Status Emitting::Emit(std::string_view eventType, const sdk::JSONValue& body) { return conn_.Emit(eventType, body); }

Status Run(const Context& ctx, const Getenv& env, std::FILE* logOut) {
  LogFn log = LogTo(logOut);

  std::string path(fmt::TrimSpace(env("VORL_BROKER_FILE")));
  if (path.empty()) return Fail("VORL_BROKER_FILE is not set, so there is no credential to read the bus with");
  VORL_ASSIGN_OR_RETURN(process::Account account, process::ReadAccount(path));
  const std::string name = account.Node + "." + account.Module;

  // The first connection: the buckets, the conditions and the compose asks.
  std::optional<process::TLSConfig> pin;
  if (!fmt::TrimSpace(account.Fingerprint).empty()) pin = process::PinnedToFingerprint(account.Fingerprint);
  // Its settings; `retry` makes the connection try again without end,
  // from its first connect on.
  auto settings = [&](bus::Options& o, bool retry) -> Status {
    o.URL(account.URL)
        .Name(name)
        .UserInfo(account.User, account.Password)
        .InboxPrefix(account.InboxPrefix())
        .MaxReconnect(retry ? -1 : 0)
        .RetryOnFailedConnect(retry);
    if (pin) return pin->Apply(o);
    return o.Err();
  };
  bus::Options opts;
  if (Status st = settings(opts, true); !st && pin) return Fail(fmt::Errorf("connecting to the bus: %w", st.error()));
  // The first connect is retried rather than failed, so a bus that is never
  // reached (no server at the url, a refused login, a refused pin) shows
  // first as a bucket that cannot be opened. The client keeps no reason
  // while it tries again by itself: one try with the same settings gives it,
  // and it is the bucket's cause.
  auto cameUp = std::make_shared<std::atomic<bool>>(false);
  opts.OnError([log, name](const Error& err) { log("the bus connection " + name + " reports: " + err.Text()); });
  logOutages(opts, name, log);
  bus::EventHandler back = opts.CurrentReconnectedHandler();
  opts.OnConnected([cameUp] { cameUp->store(true); }).OnReconnected([cameUp, back] {
    cameUp->store(true);
    back();
  });
  Result<bus::Connection> first = bus::Connection::Connect(opts);
  if (!first) {
    return Fail(fmt::Errorf("connecting to the bus: %w", pin ? pin->Explain(first.error()) : first.error()));
  }
  Closing closeFirst([nc = *first] { nc.Close(); });
  if (first->IsConnected()) cameUp->store(true);
  auto cause = [&](const Error& bound) -> Error {
    if (cameUp->load() || first->IsConnected()) return bound;
    bus::Options once;
    if (Status st = settings(once, false); !st) return bound;
    Result<bus::Connection> tried = bus::Connection::Connect(once);
    if (tried) {
      tried->Close();
      return bound;
    }
    return pin ? pin->Explain(tried.error()) : tried.error();
  };

  VORL_ASSIGN_OR_RETURN(bus::JetStream js, first->JetStreamContext(kJetStreamWaitMillis));
  Result<ByName<bus::KeyValue>> opened = Open(ctx, js, log, cause);
  // A stop asked while the buckets were bound is a stop, not a failure.
  if (!opened && ctx.IsDone()) return Ok();
  VORL_ASSIGN_OR_RETURN(ByName<bus::KeyValue> buckets, std::move(opened));

  // The second connection: the announcement, the seat calls and the events.
  // A fingerprint of blanks names no pin here either, as for the first
  // connection: pinned, it would never connect to the bus the first reached.
  process::Account keepsAccount = account;
  if (pin == std::nullopt) keepsAccount.Fingerprint.clear();
  VORL_ASSIGN_OR_RETURN(process::Conn second,
                        process::Connect(keepsAccount, {[keeps = name + ".keeps"](bus::Options& o) { o.Name(keeps); },
                                                        [](bus::Options& o) { o.RetryOnFailedConnect(true); },
                                                        [&log, keeps = name + ".keeps"](bus::Options& o) {
                                                          logOutages(o, keeps, log);
                                                        }}));
  Closing closeSecond([second] { second.Close(); });

  if (Status st = second.Keeps(KeptStates()); !st) {
    log("what the assigner keeps could not be said on the bus, so its readers are not granted until it is: " +
        st.error().Text());
  }
  log(fmt::Sprintf("started on the account %s, reading %d buckets", account.User, buckets.size()));

  Emitting caller(second);
  WakeRelay relay;
  std::optional<PutActs> acts;
  if (buckets.contains(kPutsBucket)) acts.emplace(ctx, caller, [&relay] { relay(); }, log);
  Status st = Follow(ctx, js, buckets, SayVia(ctx, js), acts ? &*acts : nullptr, relay, log);
  // The seat calls still under way end with the second connection; only
  // then are the acts' tasks waited for.
  second.Close();
  acts.reset();
  return st;
}

}  // namespace vorl::assigner
