#include "platform/bus/kv.h"

#include <algorithm>

#include "platform/bus/await.h"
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

Result<uint64_t> revisionOr(natsStatus s, uint64_t rev) {
  if (s != NATS_OK) return Fail(StatusError(s));
  return rev;
}

}  // namespace

const std::string& KeyValue::Bucket() const { return rep_->bucket; }

Result<Entry> KeyValue::Get(const Context& ctx, const std::string& key) const {
  auto rep = rep_;
  return detail::Await<Entry>(ctx, [rep, key]() -> Result<Entry> {
    kvEntry* e = nullptr;
    natsStatus s = kvStore_Get(&e, rep->kv, key.c_str());
    if (s != NATS_OK) return Fail(StatusError(s));
    Entry out = entryOf(e);
    kvEntry_Destroy(e);
    return out;
  });
}

Result<uint64_t> KeyValue::Create(const Context& ctx, const std::string& key, std::string_view value) const {
  auto rep = rep_;
  return detail::Await<uint64_t>(ctx, [rep, key, value = std::string(value)]() -> Result<uint64_t> {
    uint64_t rev = 0;
    natsStatus s = kvStore_Create(&rev, rep->kv, key.c_str(), value.data(), static_cast<int>(value.size()));
    return revisionOr(s, rev);
  });
}

Result<uint64_t> KeyValue::Update(const Context& ctx, const std::string& key, std::string_view value,
                                  uint64_t last) const {
  auto rep = rep_;
  return detail::Await<uint64_t>(ctx, [rep, key, value = std::string(value), last]() -> Result<uint64_t> {
    uint64_t rev = 0;
    natsStatus s = kvStore_Update(&rev, rep->kv, key.c_str(), value.data(), static_cast<int>(value.size()), last);
    return revisionOr(s, rev);
  });
}

Result<uint64_t> KeyValue::Put(const Context& ctx, const std::string& key, std::string_view value) const {
  auto rep = rep_;
  return detail::Await<uint64_t>(ctx, [rep, key, value = std::string(value)]() -> Result<uint64_t> {
    uint64_t rev = 0;
    natsStatus s = kvStore_Put(&rev, rep->kv, key.c_str(), value.data(), static_cast<int>(value.size()));
    return revisionOr(s, rev);
  });
}

Status KeyValue::Delete(const Context& ctx, const std::string& key) const {
  auto rep = rep_;
  return detail::Await<void>(ctx, [rep, key]() -> Status {
    natsStatus s = kvStore_Delete(rep->kv, key.c_str());
    if (s != NATS_OK) return Fail(StatusError(s));
    return Ok();
  });
}

Result<std::vector<std::string>> KeyValue::Keys(const Context& ctx) const {
  auto rep = rep_;
  int64_t ms = std::max<int64_t>(1, ctx.RemainingMillis(rep->js->wait));
  return detail::Await<std::vector<std::string>>(ctx, [rep, ms]() -> Result<std::vector<std::string>> {
    kvWatchOptions o;
    kvWatchOptions_Init(&o);
    o.Timeout = ms;
    kvKeysList list{nullptr, 0};
    natsStatus s = kvStore_Keys(&list, rep->kv, &o);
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

Result<Watcher> KeyValue::Watch(const Context& ctx, const std::string& pattern, const WatchOptions& opts) const {
  auto rep = rep_;
  int64_t ms = std::max<int64_t>(1, ctx.RemainingMillis(rep->js->wait));
  return detail::Await<Watcher>(ctx, [rep, pattern, opts, ms]() -> Result<Watcher> {
    kvWatchOptions o;
    kvWatchOptions_Init(&o);
    o.IncludeHistory = opts.includeHistory;
    o.MetaOnly = opts.metaOnly;
    o.Timeout = ms;
    auto w = std::make_shared<Watcher::Rep>();
    w->kv = rep;
    natsStatus s = kvStore_Watch(&w->w, rep->kv, pattern.c_str(), &o);
    if (s != NATS_OK) return Fail(StatusError(s));
    return Watcher(std::move(w));
  });
}

Result<std::optional<Entry>> Watcher::Next(const Context& ctx, int64_t timeoutMillis) const {
  if (auto err = ctx.Err()) return Fail(*err);
  auto rep = rep_;
  // Ending ctx stops the watch: the one way to wake the client's wait.
  context::Stop stopOnDone = ctx.AfterDone([rep] { kvWatcher_Stop(rep->w); });
  std::optional<context::TimePoint> limit;
  if (timeoutMillis >= 0) limit = context::Clock::now() + std::chrono::milliseconds(timeoutMillis);
  constexpr int64_t kSlice = 60 * 60 * 1000;  // the client wants some limit
  for (;;) {
    int64_t ms = ctx.RemainingMillis(kSlice);
    if (limit) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*limit - context::Clock::now()).count();
      ms = std::min<int64_t>(ms, left);
    }
    ms = std::max<int64_t>(ms, 1);
    kvEntry* e = nullptr;
    natsStatus s = kvWatcher_Next(&e, rep->w, ms);
    if (s == NATS_OK) {
      stopOnDone();
      if (e == nullptr) return std::optional<Entry>();
      Entry out = entryOf(e);
      kvEntry_Destroy(e);
      return std::optional<Entry>(std::move(out));
    }
    if (auto err = ctx.Err()) {
      stopOnDone();
      return Fail(*err);
    }
    if (s == NATS_TIMEOUT) {
      if (limit && context::Clock::now() >= *limit) {
        stopOnDone();
        return Fail(StatusError(s));
      }
      continue;  // a slice ended, or ctx's deadline is a moment away
    }
    stopOnDone();
    if (s == NATS_ILLEGAL_STATE) return Fail(ErrStopped);
    return Fail(StatusError(s));
  }
}

void Watcher::Stop() const { kvWatcher_Stop(rep_->w); }

}  // namespace vorl::platform::bus
