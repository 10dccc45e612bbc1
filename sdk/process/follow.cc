// Following the module's membership: every issue on its subject from the
// moment of subscribing, and the issue stored before that, read once.
#include <memory>
#include <mutex>

#include "platform/fmt/fmt.h"
#include "sdk/membership/membership.h"
#include "sdk/process/conn.h"

namespace vorl::sdk::process {

namespace fmt = vorl::platform::fmt;

namespace {

constexpr int64_t kStoredReadMillis = 5'000;

// The two sources of issues, made one. The stored issue is read after
// subscribing, so its answer can come after a newer live issue was
// applied; and every issue made after the subscription arrives live, so a
// stored one read after a live one was applied is never newer than what
// was applied, and is held back. Issues go through one at a time, so apply
// and onBad never run at the same moment.
struct follower {
  std::function<void(const membership::Membership&)> apply;
  std::function<void(const Error&)> onBad;
  std::mutex mu;
  bool liveApplied = false;

  void take(std::string_view data, bool live) {
    std::lock_guard lock(mu);
    if (!live && liveApplied) return;
    membership::Membership m;
    if (Status st = json::Unmarshal(data, m); !st) {
      if (onBad) onBad(fmt::Errorf("a membership arrived that is not one: %w", st.error()));
      return;
    }
    apply(m);
    if (live) liveApplied = true;
  }

  void bad(const Error& err) {
    std::lock_guard lock(mu);
    if (onBad) onBad(err);
  }
};

}  // namespace

Status Conn::FollowMembership(std::function<void(const membership::Membership&)> apply,
                              std::function<void(const Error&)> onBad) const {
  const Account& a = account();
  if (a.Node.empty() || a.Module.empty()) {
    return Fail("the account names no node or module, so it has no membership");
  }
  auto f = std::make_shared<follower>();
  f->apply = std::move(apply);
  f->onBad = std::move(onBad);

  std::string subject = membership::Subject(a.Node, a.Module);
  // The subscription lasts as long as the connection.
  auto sub = nc().Subscribe(subject, [f](const bus::Msg& m) { f->take(m.Data(), true); });
  if (!sub) return Fail(fmt::Errorf("cannot follow %s: %w", subject, sub.error()));

  auto stored = nc().DirectGet(Context(), "ASSIGNMENTS", subject, kStoredReadMillis);
  if (!stored) {
    f->bad(Error(fmt::Sprintf("cannot read the membership issued on %s yet (%v); following it", subject,
                              stored.error().Text())));
    return Ok();
  }
  // A status means nothing is stored yet, or the stream could not say.
  if (stored->Header("Status").value_or("").empty() && !stored->Data().empty()) f->take(stored->Data(), false);
  return Ok();
}

}  // namespace vorl::sdk::process
