#include "sdk/buildstep/jetstream_asks.h"

#include "platform/bus/kv.h"
#include "platform/fmt/fmt.h"
#include "platform/task/task.h"
#include "sdk/buildstep/seat.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::buildstep {

namespace bus = platform::bus;
using platform::fmt::Errorf;

Status JetStreamAsks::PublishAsk(const Context& ctx, const std::string& subject, const std::string& id,
                                 std::string_view data) const {
  bus::PubOptions opts;
  opts.msgId = id;
  Result<bus::PubAck> ack = JS.Publish(ctx, subject, data, {}, opts);
  if (!ack) return Fail(ack.error());
  return Ok();
}

namespace {

// Feeds the channel from the watch until either ends; then stops the watch
// and closes the channel, in that order, with the watch's error when it
// ended on its own.
void feedSteps(const Context& ctx, const bus::Watcher& watch, const StepChannel& steps) {
  std::optional<Error> why;
  for (;;) {
    Result<std::optional<bus::Entry>> next = watch.Next(ctx);
    if (!next) {
      if (!ctx.IsDone()) why = next.error();
      break;
    }
    if (!next->has_value()) continue;  // the stored entries are done
    const bus::Entry& entry = **next;
    if (entry.op != bus::Op::Put) continue;
    // A seat that writes a bad record is only seen to be silent. The key
    // alone ties a step to its ask; the step's own id is not compared.
    Result<Step> step = delivery::buildrun::DecodeStep(entry.value);
    if (!step) continue;
    if (!steps.Send(ctx, std::move(*step))) break;
  }
  watch.Stop();
  steps.Close(std::move(why));
}

}  // namespace

Result<StepChannel> JetStreamAsks::WatchAsk(const Context& ctx, const std::string& module,
                                            const std::string& askID) const {
  VORL_RETURN_IF_ERROR(delivery::checkAskID(askID));
  std::string bucket = StepsBucket(module);
  Result<bus::KeyValue> kv = JS.BindKeyValue(ctx, bucket);
  if (!kv) return Fail(Errorf("the bucket %s: %w", bucket, kv.error()));
  Result<bus::Watcher> watch = kv->Watch(ctx, AskStepWatch(askID));
  if (!watch) return Fail(watch.error());

  StepChannel steps;
  // The kit's shutdown ends the feeding too: its Send gives up with the
  // group's context, whichever of the two ends first.
  Status started = platform::task::Go([ctx, w = *watch, steps](const Context& kit) {
    auto [both, cancel] = platform::context::WithCancel(ctx);
    auto shared = std::make_shared<platform::context::CancelFunc>(std::move(cancel));
    platform::context::Stop link = kit.AfterDone([shared] { (*shared)(); });
    feedSteps(both, w, steps);
  });
  if (!started) {
    watch->Stop();
    return Fail(Wrap("starting the task that watches the ask's steps", started.error()));
  }
  return steps;
}

}  // namespace vorl::sdk::buildstep
