#include "sdk/buildstep/asker.h"

#include <optional>

#include "platform/fmt/fmt.h"
#include "sdk/buildstep/seat.h"

namespace vorl::sdk::buildstep {

namespace clock = platform::clock;
namespace context = platform::context;
using platform::fmt::Errorf;
using platform::fmt::Sprintf;

namespace {

// The moment `left` from now on the task clock: now when it is negative,
// and no more than a century ahead, so that the sum cannot overflow.
context::TimePoint boundEnd(clock::Duration left) {
  constexpr clock::Duration century = clock::Hour * (24 * 365 * 100);
  auto now = context::Clock::now();
  if (left <= clock::Duration(0)) return now;
  if (left > century) left = century;
  return now + std::chrono::duration_cast<context::Duration>(left.Chrono());
}

}  // namespace

Status Asker::Put(const Context& ctx, const StepAsk& ask) const {
  Result<std::string> data = delivery::buildrun::EncodeStepAsk(ask);
  if (!data) return Fail(data.error());
  Result<std::string> subject = delivery::buildrun::AskSubject(ask.Language, ask.Kind);
  if (!subject) return Fail(subject.error());
  if (Status sent = Publisher->PublishAsk(ctx, *subject, ask.ID, *data); !sent) {
    return Fail(Errorf("putting the %s ask %s: %w", ask.Kind, ask.ID, sent.error()));
  }
  return Ok();
}

Result<Step> Asker::Wait(const Context& ctx, const StepAsk& ask) const {
  Result<std::string> module = BuildModuleOf(ask.Language);
  if (!module) return Fail(module.error());

  // The watch lives in a child context that ends whenever Wait returns.
  auto [watchCtx, cancel] = platform::context::WithCancel(ctx);

  Result<StepChannel> steps = Waiter->WatchAsk(watchCtx, *module, ask.ID);
  if (!steps) return Fail(steps.error());

  // The running step the bound is counted for, and when the bound runs out.
  std::string runningNode;
  clock::Time runningSince;
  std::optional<context::TimePoint> boundEnds;

  using Kind = StepChannel::Received::Kind;
  for (;;) {
    StepChannel::Received got = steps->Receive(ctx, boundEnds);
    switch (got.kind) {
      case Kind::Closed:
        // The feeding task also closes the channel when the caller's
        // context ends; that end is the caller's error, not a lost watch.
        if (auto err = ctx.Err()) return Fail(*err);
        // A watch that ended on an error keeps it as the cause.
        if (got.error) return Fail(Error("the watch of the ask's step ended", *got.error));
        return Fail("the watch of the ask's step ended");
      case Kind::Done: return Fail(*ctx.Err());
      case Kind::TimedOut:
        return Fail(
            Sprintf("the ask %s's step on %s did not end within %s of its start", ask.ID, runningNode, Bound.String()));
      case Kind::Value: break;
    }
    Step& step = *got.value;
    if (step.State != delivery::buildrun::StepRunning) return std::move(step);
    if (Bound <= clock::Duration(0)) continue;
    // A repeated report of the same running step leaves the bound as it is.
    if (step.Node == runningNode && step.Started.Equal(runningSince)) continue;
    runningNode = step.Node;
    runningSince = step.Started;
    clock::Duration left = Bound;
    if (!runningSince.IsZero()) left = runningSince.Add(Bound).Sub(clock::Time::Now());
    boundEnds = boundEnd(left);
  }
}

}  // namespace vorl::sdk::buildstep
