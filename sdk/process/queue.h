// Working a JetStream work queue through the durable consumer kept for this
// process: one message pulled at a time and handed to the caller's handler,
// which answers it itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/bus/conn.h"
#include "platform/bus/jetstream.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "sdk/process/conn.h"

namespace vorl::sdk::process {

// A pull that ended without a message.
extern const Error errNoMessage;  // "no message this pull"

// The longest one pull waits on the bus for a message.
inline constexpr int64_t kPullWaitMillis = 5'000;

// One message pulled from a work queue.
struct Message {
  std::string Subject;
  // A copy of the message's data.
  std::string Body;
  // Each header's first value.
  std::map<std::string, std::string> Headers;
  // How often the stream delivered it; 1 when its metadata cannot be read.
  uint64_t Delivered = 1;

  // The message's own answers, bound when it is made.
  std::function<Status()> ack;
  std::function<Status(context::Duration)> nak;
  std::function<Status()> term;

  // Acknowledges the message.
  Status Ack() const;
  // Asks the stream to deliver it again after the delay.
  Status NakWithDelay(context::Duration delay) const;
  // Tells the stream never to deliver it again.
  Status Term() const;

  // The message made from one pulled from the bus, its answers bound to it.
  static Message From(const bus::Msg& m);
};

// Gives the next message, errNoMessage for a pull that brought none, or the
// error that ends the queue.
using NextFunc = std::function<Result<Message>(const Context&)>;
using HandleFunc = std::function<void(const Message&)>;

// Pulls and hands over until ctx ends (its error) or next fails with an
// error other than errNoMessage (that error). An empty pull is followed at
// once by the next; handle runs on this task, one message at a time.
Status runQueue(const Context& ctx, const NextFunc& next, const HandleFunc& handle);

// The next function of a bound consumer: one message per pull, waiting at
// most kPullWaitMillis on the bus.
NextFunc fetchOne(const bus::PullSubscription& consumer);

}  // namespace vorl::sdk::process
