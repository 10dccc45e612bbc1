// Events on the bus: each one a JetStream message on the module's event
// subject, its id doubling as the stream's de-duplication key.
#include <chrono>

#include "platform/bus/jetstream.h"
#include "platform/clock/clock.h"
#include "platform/crypto/crypto.h"
#include "sdk/process/conn.h"

namespace vorl::sdk::process {

namespace {

// A random version-4 UUID.
Result<std::string> eventID() { return platform::crypto::NewUUIDv4(); }

constexpr int64_t kAckWaitMillis = 30'000;

}  // namespace

Status Conn::Emit(std::string_view eventType, const sdk::JSONValue& body,
                  std::span<const sdk::EmitOptions> options) const {
  Result<std::string> data = body.Text();
  if (!data) return Fail(data.error());

  // Each field is settled on its own, and an empty one leaves an earlier value standing:
  // {MessageID "a", Schema "s"} followed by {MessageID "b"} gives id "b" and schema "s".
  std::string id, causation, schema;
  for (const sdk::EmitOptions& o : options) {
    if (!o.MessageID.empty()) id = o.MessageID;
    if (!o.CausationID.empty()) causation = o.CausationID;
    if (!o.Schema.empty()) schema = o.Schema;
  }
  // Without a caller's id, each call is a new event to the stream. publishKeeps passes no options,
  // so an announcement repeated after a reconnect is not dropped as a duplicate. A caller that
  // retries an event must pass the same MessageID for the stream to recognise it.
  if (id.empty()) {
    Result<std::string> fresh = eventID();
    if (!fresh) return Fail(fresh.error());
    id = std::move(*fresh);
  }

  const Account& a = account();
  std::string subject = "vorl.mod." + a.Module + ".event." + std::string(eventType);
  bus::Headers headers = {
      {"x-event-id", id},
      {"x-source", a.Module},
      {"x-node", a.Node},
      {"x-time", platform::clock::Time::Now().UTC().FormatRFC3339Nano()},
      {"content-type", "application/json"},
  };
  if (!causation.empty()) headers.emplace_back("x-causation-id", causation);
  if (!schema.empty()) headers.emplace_back("x-schema", schema);

  Result<bus::JetStream> js = nc().JetStreamContext(kAckWaitMillis);
  if (!js) return Fail(js.error());
  // The deadline hangs on a fresh context, so no caller can cut the wait short. cancel runs before
  // ack is examined, which releases the context on both outcomes.
  auto [ctx, cancel] = context::WithTimeout(Context(), std::chrono::milliseconds(kAckWaitMillis));
  bus::PubOptions opts;
  opts.msgId = id;
  Result<bus::PubAck> ack = js->Publish(ctx, subject, *data, headers, opts);
  cancel();
  if (!ack) return Fail(ack.error());
  return Ok();
}

}  // namespace vorl::sdk::process
