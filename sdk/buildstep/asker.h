// Putting a step ask to its build seat and waiting for the seat's step on
// it. The Asker keeps no state between calls: Put and Wait may run on any
// number of tasks at once over one Asker.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/context/channel.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "sdk/delivery/buildrun/step.h"
#include "sdk/delivery/buildrun/step_ask.h"

namespace vorl::sdk::buildstep {

using delivery::buildrun::Step;
using delivery::buildrun::StepAsk;
using platform::context::Context;

// The steps reported for one ask, handed over one at a time; the channel
// closes when the watch behind it ends.
using StepChannel = platform::context::Channel<Step>;

// Sends an encoded ask on its subject.
class AskPublisher {
 public:
  virtual ~AskPublisher() = default;
  virtual Status PublishAsk(const Context& ctx, const std::string& subject, const std::string& id,
                            std::string_view data) const = 0;
};

// Delivers the steps reported for an ask until ctx ends; the watch and the
// task that feeds the channel end with ctx, and the channel is closed then.
class AskWaiter {
 public:
  virtual ~AskWaiter() = default;
  virtual Result<StepChannel> WatchAsk(const Context& ctx, const std::string& module,
                                       const std::string& askID) const = 0;
};

struct Asker {
  std::shared_ptr<const AskPublisher> Publisher;
  std::shared_ptr<const AskWaiter> Waiter;
  // The longest a running step may take, counted from its start; zero or
  // less waits without a bound.
  platform::clock::Duration Bound;

  // Encodes the ask and publishes it on its subject; an ask that fails its
  // check sends nothing.
  Status Put(const Context& ctx, const StepAsk& ask) const;
  // The first step of the ask that is no longer running. Every error comes
  // with no step; the watch is over when Wait returns.
  Result<Step> Wait(const Context& ctx, const StepAsk& ask) const;
};

}  // namespace vorl::sdk::buildstep
