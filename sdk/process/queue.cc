/*
 * Pulls messages one at a time and hands each to a handler until the context ends or pulling
 * fails. Consume binds the consumer, fetchOne wraps it in a function that sorts failed pulls into
 * empty and fatal ones, and runQueue loops over that function. The loop acknowledges nothing
 * itself: the answers travel inside each Message for the handler to call.
 */
#include "sdk/process/queue.h"

#include <chrono>

#include "platform/bus/status.h"
#include "platform/fmt/fmt.h"

namespace vorl::sdk::process {

namespace fmt = vorl::platform::fmt;

const Error errNoMessage = Error::Sentinel("no message this pull");

namespace {

const Error errUnbound = Error::Sentinel("this message was not pulled from a queue, so it cannot be answered");

// Whether a failed pull could not even be asked for (the connection or
// the subscription is gone), as opposed to a batch that the bus ended
// without a message: a time-out or a status the server sent back.
bool pullNotSent(const Error& err) {
  if (bus::IsClosed(err)) return true;
  // An error that carries no bus failure has no status to sort by, so it ends the queue instead of
  // passing for an empty pull.
  if (bus::FailureOf(err) == nullptr) return true;
  return bus::IsRefusedByClient(err);
}

}  // namespace

Status Message::Ack() const { return ack ? ack() : Fail(errUnbound); }
Status Message::NakWithDelay(context::Duration delay) const { return nak ? nak(delay) : Fail(errUnbound); }
Status Message::Term() const { return term ? term() : Fail(errUnbound); }

Message Message::From(const bus::Msg& m) {
  Message out;
  out.Subject = std::string(m.Subject());
  out.Body = std::string(m.Data());
  for (auto& [name, value] : m.AllHeaders()) out.Headers.emplace(std::move(name), std::move(value));
  if (auto n = m.Delivered()) out.Delivered = *n;
  // Each answer captures its own copy of m, so the Message can still be answered after the
  // caller's m is gone.
  out.ack = [m] { return m.Ack(); };
  out.nak = [m](context::Duration delay) {
    return m.NakWithDelay(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count());
  };
  out.term = [m] { return m.Term(); };
  return out;
}

Status runQueue(const Context& ctx, const NextFunc& next, const HandleFunc& handle) {
  for (;;) {
    if (auto err = ctx.Err()) return Fail(*err);
    Result<Message> m = next(ctx);
    if (!m) {
      // The pull may have failed because ctx ended, so the context's error is reported ahead of
      // the pull's.
      if (auto err = ctx.Err()) return Fail(*err);
      if (Is(m.error(), errNoMessage)) continue;
      return Fail(m.error());
    }
    handle(*m);
  }
}

NextFunc fetchOne(const bus::PullSubscription& consumer) {
  return [consumer](const Context& ctx) -> Result<Message> {
    Result<bus::Msg> m = consumer.FetchOne(ctx, kPullWaitMillis);
    if (m) return Message::From(*m);
    if (auto err = ctx.Err()) return Fail(*err);
    if (pullNotSent(m.error())) return Fail(m.error());
    // What is left, such as a time-out, becomes errNoMessage and runQueue pulls again; the
    // original error is dropped.
    return Fail(errNoMessage);
  };
}

Status Conn::Consume(const Context& ctx, const std::string& stream, const HandleFunc& handle) const {
  Result<bus::JetStream> js = nc().JetStreamContext();
  if (!js) return Fail(js.error());
  std::string consumer = account().QueueConsumerName();
  Result<bus::PullSubscription> sub = js->BindPull(ctx, stream, consumer);
  if (!sub) {
    return Fail(
        fmt::Errorf("binding %s's queue consumer %s on %s: %w", account().Module, consumer, stream, sub.error()));
  }
  // This returns only with an error, which is ctx's own when the caller ended the queue.
  return runQueue(ctx, fetchOne(*sub), handle);
}

}  // namespace vorl::sdk::process
