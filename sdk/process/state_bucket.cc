/*
 * Reads, writes and watches a module's state in a JetStream key-value bucket. Conn::State builds a
 * handle whose closures hold a copy of the connection, and the bucket is bound only when an
 * operation runs. Get, Create, Update, Put, Keys and Delete go through withBucket, which binds and
 * runs the operation under one shared time limit. Watch binds under its own limit, replays current
 * values on the caller's task, then passes the same watcher to a background task running live.
 * Create and Update report a lost race as ErrChanged, and other bus failures are wrapped with the
 * module and state.
 */
#include "sdk/process/state_bucket.h"

#include <utility>

#include "platform/bus/jetstream.h"
#include "platform/bus/status.h"
#include "platform/fmt/fmt.h"
#include "platform/task/task.h"
#include "platform/text/text.h"

namespace vorl::sdk::process {

namespace fmt = vorl::platform::fmt;

namespace {

constexpr int64_t kClosedProbeMillis = 250;

std::string bucketOf(const std::string& module, const std::string& name) { return module + "_" + name; }

// Binds the state's existing bucket. The bind is one stream-information
// request; a bus that refuses this account that request ends the wait at
// once through the refusal watch instead of letting it run out its time.
Result<bus::KeyValue> openBucket(const Conn& conn, const std::string& name, const Context& ctx) {
  // Comes first, so an error here returns before a JetStream context or a refusal watch is made.
  VORL_RETURN_IF_ERROR(conn.refusedUnannounced(name));
  Result<bus::JetStream> js = conn.nc().JetStreamContext();
  if (!js) return Fail(js.error());
  const std::string bucket = bucketOf(conn.account().Module, name);
  // JetStream keeps bucket B in stream KV_B, so module web and state puts give
  // $JS.API.STREAM.INFO.KV_web_puts. This must equal the subject the bind publishes on, or its
  // refusal would go unmatched.
  const std::string subject = "$JS.API.STREAM.INFO.KV_" + bucket;
  auto [watched, done] = conn.withRefusal(ctx, subject);
  Result<bus::KeyValue> kv = js->BindKeyValue(watched, bucket);
  if (!kv) {
    // The bind's own error need not tell why the wait ended, so the context's cause is asked. Only
    // a refused permission is translated; any other failure returns the bind's error below.
    std::optional<Error> cause = watched.Cause();
    if (cause && Is(*cause, errPermissionRefused)) {
      done();
      return Fail(fmt::Errorf("%w: publishing %s", bus::NotPermitted(), subject));
    }
  }
  done();
  return kv;
}

// One operation under its own time limit, the bucket's opening included.
template <class Op>
auto withBucket(const State& st, Op op) -> decltype(op(Context(), bus::KeyValue())) {
  // One limit covers both steps: a bind that takes 10 of the 30 seconds leaves op 20.
  auto [ctx, cancel] = context::WithTimeout(Context(), stateTimeout);
  Result<bus::KeyValue> kv = st.store(ctx);
  if (!kv) {
    cancel();
    return Fail(kv.error());
  }
  // The result is kept in a local so that the context is cancelled only after op has finished with
  // it.
  auto out = op(ctx, *kv);
  cancel();
  return out;
}

Error keyError(const State& st, const std::string& key, const Error& cause) {
  return fmt::Errorf("%s's state %s, key %s: %w", st.Module, st.Name, key, cause);
}

// A lost create or update race as the caller can tell it.
Result<uint64_t> written(const State& st, const std::string& key, Result<uint64_t> rev) {
  if (rev) return rev;
  // Only the revision conflict becomes ErrChanged, and the bus error itself is not wrapped, so
  // callers must test for ErrChanged.
  if (bus::IsWrongLastSequence(rev.error())) return Fail(fmt::Errorf("%s: %w", key, ErrChanged));
  return Fail(keyError(st, key, rev.error()));
}

// The bucket watch's next entry (none: the end of the replay). While none
// comes, looks every 250 ms whether the connection was closed.
Result<std::optional<bus::Entry>> nextEntry(const State& st, const bus::Watcher& w, const Context& ctx) {
  for (;;) {
    Result<std::optional<bus::Entry>> e = w.Next(ctx, kClosedProbeMillis);
    // A success without an entry is returned too, because callers read it as the end of the
    // replay.
    if (e) return e;
    // The closed function may be unset, so it is tested before the call.
    const bool closed = bus::IsClosed(e.error()) || (st.closed && st.closed());
    // A plain timeout means only that nothing changed. On a closed connection it must not loop, or
    // the watch would never end.
    if (bus::IsTimeout(e.error()) && !closed) continue;
    // The texts are fixed; the client's error stays their cause.
    if (closed) return Fail(Error(fmt::Sprintf("%s's state %s: the connection closed", st.Module, st.Name), e.error()));
    return Fail(Error(fmt::Sprintf("%s's state %s: the watch ended", st.Module, st.Name), e.error()));
  }
}

bool isRemoval(const bus::Entry& e) { return e.op == bus::Op::Delete || e.op == bus::Op::Purge; }

// Every change after the replay, until waiting fails, a second end of the
// replay comes, or handle fails; nobody is told which.
void live(State st, bus::Watcher w, Context ctx, context::CancelFunc cancel,
          std::function<Status(const StateChange&)> handle) {
  for (;;) {
    Result<std::optional<bus::Entry>> e = nextEntry(st, w, ctx);
    // Both an error and an empty result end the loop, and the cleanup below runs for either.
    if (!e || !*e) break;
    StateChange change{
        .State = st.Name, .Key = (*e)->key, .Op = "put", .Value = {}, .Revision = (*e)->revision, .Current = false};
    if (isRemoval(**e)) {
      change.Op = "delete";
    } else {
      // The value is moved out only after the key and revision were read. A removal skips this and
      // leaves Value empty.
      change.Value.text = std::move((*e)->value);
    }
    if (!handle(change)) break;
  }
  w.Stop();
  cancel();
}

}  // namespace

process::State Conn::State(const std::string& name) const {
  // The qualified name is needed because plain State inside Conn finds this method, not the class.
  process::State st;
  st.Module = account().Module;
  st.Name = name;
  // The closures hold this copy, so the handle does not depend on the Conn object it was made
  // from.
  Conn self = *this;
  st.kv = [self, name](const Context& ctx) { return openBucket(self, name, ctx); };
  st.closed = [self] { return self.nc().IsClosed(); };
  return st;
}

std::string State::bucket() const { return bucketOf(Module, Name); }

Result<bus::KeyValue> State::store(const Context& ctx) const {
  Result<bus::KeyValue> bound = kv(ctx);
  // The %w keeps the bind's error matchable with Is() beneath the added names.
  if (!bound) return Fail(fmt::Errorf("%s's state %s (bucket %s): %w", Module, Name, bucket(), bound.error()));
  return bound;
}

Result<std::optional<StateEntry>> State::Get(const std::string& key) const {
  return withBucket(*this, [&](const Context& ctx, const bus::KeyValue& b) -> Result<std::optional<StateEntry>> {
    Result<bus::Entry> e = b.Get(ctx, key);
    if (!e) {
      // Not found is a successful empty answer, so callers can tell a missing key from a failed
      // read.
      if (bus::IsNotFound(e.error())) return std::optional<StateEntry>();
      return Fail(keyError(*this, key, e.error()));
    }
    return StateEntry{.Key = key, .Value = json::Raw{std::move(e->value)}, .Revision = e->revision};
  });
}

Result<uint64_t> State::Create(const std::string& key, const JSONValue& value) const {
  // The text is made before withBucket, so an unwritable value fails without touching the bus.
  Result<std::string> data = value.Text();
  if (!data) return Fail(data.error());
  return withBucket(*this, [&](const Context& ctx, const bus::KeyValue& b) {
    return written(*this, key, b.Create(ctx, key, *data));
  });
}

Result<uint64_t> State::Update(const std::string& key, const JSONValue& value, uint64_t revision) const {
  Result<std::string> data = value.Text();
  if (!data) return Fail(data.error());
  return withBucket(*this, [&](const Context& ctx, const bus::KeyValue& b) {
    return written(*this, key, b.Update(ctx, key, *data, revision));
  });
}

Result<uint64_t> State::Put(const std::string& key, const JSONValue& value) const {
  Result<std::string> data = value.Text();
  if (!data) return Fail(data.error());
  return withBucket(*this, [&](const Context& ctx, const bus::KeyValue& b) -> Result<uint64_t> {
    // No revision is compared here, so failures go to keyError directly instead of through
    // written.
    Result<uint64_t> rev = b.Put(ctx, key, *data);
    if (!rev) return Fail(keyError(*this, key, rev.error()));
    return rev;
  });
}

Result<std::vector<std::string>> State::Keys() const {
  return withBucket(*this, [&](const Context& ctx, const bus::KeyValue& b) -> Result<std::vector<std::string>> {
    Result<std::vector<std::string>> keys = b.Keys(ctx);
    if (!keys) return Fail(fmt::Errorf("%s's state %s, keys: %w", Module, Name, keys.error()));
    return keys;
  });
}

Status State::Delete(const std::string& key) const {
  return withBucket(*this, [&](const Context& ctx, const bus::KeyValue& b) -> Status {
    if (Status st = b.Delete(ctx, key); !st) return Fail(keyError(*this, key, st.error()));
    return Ok();
  });
}

Status State::Watch(const std::string& key, std::function<Status(const StateChange&)> handle) const {
  // The kit's shutdown ends the watch too.
  auto [ctx, cancel] = context::WithCancel(platform::task::KitContext());
  Result<bus::KeyValue> bound;
  {
    // The limit sits on a child context. Were it set on ctx, the watch itself would end after 30
    // seconds.
    auto [opening, stop] = context::WithTimeout(ctx, stateTimeout);
    bound = store(opening);
    stop();
  }
  if (!bound) {
    cancel();
    return Fail(bound.error());
  }
  Result<bus::Watcher> w = bound->Watch(ctx, watchPattern(key));
  if (!w) {
    cancel();
    return Fail(fmt::Errorf("%s's state %s, watching %q: %w", Module, Name, key, w.error()));
  }
  auto fail = [&](Error err) -> Status {
    w->Stop();
    cancel();
    return Fail(std::move(err));
  };

  for (;;) {
    Result<std::optional<bus::Entry>> e = nextEntry(*this, *w, ctx);
    if (!e) return fail(e.error());
    if (!*e) break;
    // A key whose newest entry is a removal has no current value, so the replay passes over it.
    if (isRemoval(**e)) continue;
    StateChange change{.State = Name,
                       .Key = (*e)->key,
                       .Op = "put",
                       .Value = json::Raw{std::move((*e)->value)},
                       .Revision = (*e)->revision,
                       .Current = true};
    // A failing handler ends the watch, and Watch returns that error as it is.
    if (Status ok = handle(change); !ok) return fail(ok.error());
  }

  // The task takes its own state copy because it outlives this call. It starts after the replay
  // loop, so handle never runs for both phases at once.
  Status started =
      platform::task::Go([st = *this, w = *w, ctx = ctx, cancel = std::move(cancel), handle = std::move(handle)](
                             const Context&) mutable { live(st, w, ctx, std::move(cancel), std::move(handle)); });
  if (!started) {
    w->Stop();
    return Fail(fmt::Errorf("%s's state %s, watching %q: %w", Module, Name, key,
                            fmt::Errorf("starting the watch's task: %w", started.error())));
  }
  return Ok();
}

std::string watchPattern(const std::string& key) {
  if (key.empty()) return ">";
  std::string out;
  for (std::string_view part : platform::text::Split(key, ".")) {
    out += part == "**" ? std::string_view(">") : part;
    out += '.';
  }
  // Each part was followed by a dot: "a.**" builds "a.>." and loses the last one here.
  out.pop_back();
  return out;
}

}  // namespace vorl::sdk::process
