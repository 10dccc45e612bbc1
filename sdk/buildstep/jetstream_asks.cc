#include "sdk/buildstep/jetstream_asks.h"

#include <system_error>
#include <thread>

#include "platform/bus/kv.h"
#include "platform/fmt/fmt.h"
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
// and closes the channel, in that order.
void feedSteps(const Context& ctx, const bus::Watcher& watch, const StepChannel& steps) {
  for (;;) {
    Result<std::optional<bus::Entry>> next = watch.Next(ctx);
    if (!next) break;  // the context ended, or the watch did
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
  steps.Close();
}

}  // namespace

Result<StepChannel> JetStreamAsks::WatchAsk(const Context& ctx, const std::string& module,
                                            const std::string& askID) const {
  if (Status ok = delivery::checkAskID(askID); !ok) return Fail(ok.error());
  std::string bucket = StepsBucket(module);
  Result<bus::KeyValue> kv = JS.BindKeyValue(ctx, bucket);
  if (!kv) return Fail(Errorf("the bucket %s: %w", bucket, kv.error()));
  Result<bus::Watcher> watch = kv->Watch(ctx, AskStepWatch(askID));
  if (!watch) return Fail(watch.error());

  StepChannel steps;
  try {
    std::thread(feedSteps, ctx, *watch, steps).detach();
  } catch (const std::system_error& e) {
    watch->Stop();
    return Fail(std::string("starting the task that watches the ask's steps: ") + e.what());
  }
  return steps;
}

}  // namespace vorl::sdk::buildstep
