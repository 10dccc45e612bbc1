#include "tests/bus/assigner_bus.h"

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/start.h"

namespace vorl::tests::bus {

namespace pbus = platform::bus;

Status SetUpAssignerBuckets(const platform::context::Context& ctx, const pbus::JetStream& js) {
  auto create = [&](std::string_view name) -> Status {
    int history = name == assigner::kHaveBucket ? kHaveHistory : 1;
    Result<pbus::KeyValue> kv = js.CreateKeyValue(ctx, {std::string(name), history});
    if (!kv) return Fail(Wrap("the bucket " + std::string(name) + " cannot be made", kv.error()));
    return Ok();
  };
  for (std::string_view name : assigner::ReadBuckets) VORL_RETURN_IF_ERROR(create(name));
  for (std::string_view name : assigner::OwnBuckets) VORL_RETURN_IF_ERROR(create(name));
  return Ok();
}

Status SetUpAssignerStreams(const platform::context::Context& ctx, const pbus::JetStream& js) {
  const pbus::StreamConfig streams[] = {
      {.name = kEventsStream, .subjects = {"vorl.mod.*.event.>"}},
      {.name = kConditionsStream, .subjects = {"vorl.seat.operator-channel.accept.condition.>"}},
  };
  for (const pbus::StreamConfig& cfg : streams) {
    if (Status st = js.AddStream(ctx, cfg); !st) {
      return Fail(Wrap("the stream " + cfg.name + " cannot be made", st.error()));
    }
  }
  return Ok();
}

Status SetUpAssignerBus(const platform::context::Context& ctx, const pbus::JetStream& js) {
  VORL_RETURN_IF_ERROR(SetUpAssignerBuckets(ctx, js));
  return SetUpAssignerStreams(ctx, js);
}

}  // namespace vorl::tests::bus
