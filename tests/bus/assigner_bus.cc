/*
 * Makes the buckets and streams the assigner works on, one call to the bus at a time. The bucket
 * step walks the assigner's own name lists, so a name added there is set up here too, while the
 * two streams are spelled out in place. The first failure ends the run with the failed name in the
 * error, and nothing made before it is undone.
 */
#include "tests/bus/assigner_bus.h"

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/start.h"

namespace vorl::tests::bus {

namespace pbus = platform::bus;

Status SetUpAssignerBuckets(const platform::context::Context& ctx, const pbus::JetStream& js, int replicas) {
  auto create = [&](std::string_view name) -> Status {
    int history = name == assigner::kHaveBucket ? kHaveHistory : 1;
    Result<pbus::KeyValue> kv = js.CreateKeyValue(ctx, {std::string(name), history, replicas});
    if (!kv) return Fail(Wrap("the bucket " + std::string(name) + " cannot be made", kv.error()));
    return Ok();
  };
  for (std::string_view name : assigner::ReadBuckets) VORL_RETURN_IF_ERROR(create(name));
  for (std::string_view name : assigner::OwnBuckets) VORL_RETURN_IF_ERROR(create(name));
  return Ok();
}

Status SetUpAssignerStreams(const platform::context::Context& ctx, const pbus::JetStream& js, int replicas) {
  // In a subject `*` stands for one token and `>` for one or more at the end, so
  // vorl.mod.vorl-delivery-assigner.event.put lands in EVENTS.
  const pbus::StreamConfig streams[] = {
      {.name = kEventsStream, .subjects = {"vorl.mod.*.event.>"}, .replicas = replicas},
      {.name = kConditionsStream, .subjects = {"vorl.seat.operator-channel.accept.condition.>"}, .replicas = replicas},
  };
  for (const pbus::StreamConfig& cfg : streams) {
    if (Status st = js.AddStream(ctx, cfg); !st) {
      return Fail(Wrap("the stream " + cfg.name + " cannot be made", st.error()));
    }
  }
  return Ok();
}

Status SetUpAssignerBus(const platform::context::Context& ctx, const pbus::JetStream& js, int replicas) {
  VORL_RETURN_IF_ERROR(SetUpAssignerBuckets(ctx, js, replicas));
  return SetUpAssignerStreams(ctx, js, replicas);
}

}  // namespace vorl::tests::bus
