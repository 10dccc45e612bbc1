#include "sdk/process/conn.h"

#include "platform/fmt/fmt.h"
#include "platform/regex/regex.h"

namespace vorl::sdk::process {

namespace fmt = vorl::platform::fmt;

const Error errPermissionRefused = Error::Sentinel("the bus refused this account's publish");

namespace {

// The client's words for a refused publish: its group is the subject.
const platform::regex::Regex& refusedPublish() {
  static const auto re = platform::regex::Regex::MustCompile(R"re((?i)Publish to "(\S+)")re");
  return re;
}

}  // namespace

Result<Conn> Connect(const Account& account, const std::vector<Setting>& settings) {
  auto shared = std::make_shared<Conn::Shared>();
  shared->account = account;
  auto failed = [&](const Error& cause) {
    return fmt::Errorf("connecting the process account %s: %w", account.User, cause);
  };

  bus::Options opts;
  opts.URL(account.URL);
  opts.InboxPrefix(account.InboxPrefix());
  opts.UserInfo(account.User, account.Password);
  opts.MaxReconnect(-1);
  std::optional<TLSConfig> pin;
  if (!account.Fingerprint.empty()) {
    pin = PinnedToFingerprint(account.Fingerprint);
    if (Status st = pin->Apply(opts); !st) return Fail(failed(st.error()));
  }
  for (const auto& setting : settings) setting(opts);
  // Last, so that it is the handler in force. It holds the connection's
  // state weakly: the state owns the connection that owns the handler.
  bus::ErrorHandler callers = opts.CurrentErrorHandler();
  std::weak_ptr<Conn::Shared> weak = shared;
  opts.OnError([weak, callers](const Error& err) {
    if (auto s = weak.lock()) Conn(s).publishRefused(err);
    if (callers) callers(err);
  });

  auto nc = bus::Connection::Connect(opts);
  if (!nc) return Fail(failed(pin ? pin->Explain(nc.error()) : nc.error()));
  shared->nc = *nc;
  return Conn(std::move(shared));
}

void Conn::Close() const { s_->nc.Close(); }

std::pair<Context, std::function<void()>> Conn::withRefusal(const Context& ctx, const std::string& subject) const {
  auto [derived, cancel] = context::WithCancelCause(ctx);
  uint64_t number;
  {
    std::lock_guard lock(s_->mu);
    number = ++s_->next;
    s_->pending[subject][number] = std::move(cancel);
  }
  auto s = s_;
  // The registration owns the cancel: done takes it back and cancels, unless
  // a refusal took it first (and cancelled with its cause).
  std::function<void()> done = [s, subject, number] {
    context::CancelCauseFunc mine;
    {
      std::lock_guard lock(s->mu);
      auto it = s->pending.find(subject);
      if (it != s->pending.end()) {
        if (auto own = it->second.find(number); own != it->second.end()) {
          mine = std::move(own->second);
          it->second.erase(own);
        }
        if (it->second.empty()) s->pending.erase(it);
      }
    }
    mine(std::nullopt);
  };
  return {derived, std::move(done)};
}

bool Conn::publishRefused(const Error& err) const {
  if (!bus::IsNotPermitted(err)) return false;
  auto m = refusedPublish().Find(err.Text());
  if (!m) return false;
  std::string subject((*m)[1]);
  std::map<uint64_t, context::CancelCauseFunc> waiting;
  {
    std::lock_guard lock(s_->mu);
    auto it = s_->pending.find(subject);
    if (it == s_->pending.end()) return false;
    waiting = std::move(it->second);
    s_->pending.erase(it);
  }
  for (auto& [number, cancel] : waiting) cancel(errPermissionRefused);
  return !waiting.empty();
}

}  // namespace vorl::sdk::process
