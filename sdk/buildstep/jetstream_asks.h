// Step asks on the bus: published into the build seat's ask stream, their
// steps read from the seat's steps bucket.
#pragma once

#include <string>
#include <string_view>

#include "platform/bus/jetstream.h"
#include "sdk/buildstep/asker.h"

namespace vorl::sdk::buildstep {

// Both sides of an Asker on one JetStream interface. It keeps no other
// state, so one value serves any number of asks at once.
class JetStreamAsks final : public AskPublisher, public AskWaiter {
 public:
  explicit JetStreamAsks(platform::bus::JetStream js) : JS(std::move(js)) {}

  platform::bus::JetStream JS;

  // One stream publish with "Nats-Msg-Id" set to the id, so the stream
  // drops a repeat of the ask; waits for the stream's acknowledgement.
  Status PublishAsk(const Context& ctx, const std::string& subject, const std::string& id,
                    std::string_view data) const override;

  // Binds the module's steps bucket, watches the keys of the ask's steps and
  // hands over every stored or later step that decodes, skipping deletes
  // and bad values. One task feeds the channel until ctx ends or the watch
  // does; it stops the watch and then closes the channel.
  Result<StepChannel> WatchAsk(const Context& ctx, const std::string& module, const std::string& askID) const override;
};

}  // namespace vorl::sdk::buildstep
