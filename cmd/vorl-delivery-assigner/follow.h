// The bus mode's main loop: the watches of the mirrored buckets, the first
// pass once every watch has delivered its current values, and one pass per
// wake after that.
#pragma once

#include <functional>
#include <mutex>

#include "cmd/vorl-delivery-assigner/loop.h"
#include "cmd/vorl-delivery-assigner/mirror.h"
#include "cmd/vorl-delivery-assigner/passer.h"
#include "platform/bus/jetstream.h"
#include "platform/bus/kv.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace vorl::assigner {

class PutActs;

// Lets tasks that outlive the loop wake it: the loop points it at its wake
// while it runs, and a wake after that does nothing.
class WakeRelay {
 public:
  void Set(std::function<void()> wake);
  void operator()() const;

 private:
  mutable std::mutex mu_;
  std::function<void()> wake_;
};

// Watches the puts bucket (when bound; a watch that cannot start is logged
// and the bucket taken out of `buckets`), every bucket of Watched
// (node-engine_have with its history) and the manifests' keys, then runs the
// passes until ctx ends (no error) or a watch fails (its error). The JetStream
// context carries the compose asks. The put acts (null without the puts
// bucket) are made by the caller and outlive the loop, so that the seat
// calls under way end with the second connection, closed after the loop;
// their wakes reach the loop through `relay`.
Status Follow(const Context& ctx, const platform::bus::JetStream& js, ByName<platform::bus::KeyValue>& buckets,
              const SayFn& say, PutActs* acts, WakeRelay& relay, const LogFn& log);

}  // namespace vorl::assigner
