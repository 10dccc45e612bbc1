// The bus mode's main loop: the watches of the mirrored buckets, the first
// pass once every watch has delivered its current values, and one pass per
// wake after that.
#pragma once

#include "cmd/vorl-delivery-assigner/caller.h"
#include "cmd/vorl-delivery-assigner/loop.h"
#include "cmd/vorl-delivery-assigner/mirror.h"
#include "cmd/vorl-delivery-assigner/passer.h"
#include "platform/bus/jetstream.h"
#include "platform/bus/kv.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace vorl::assigner {

// Watches the puts bucket (when bound; a watch that cannot start is logged
// and the bucket taken out of `buckets`), every bucket of Watched
// (node-engine_have with its history) and the manifests' keys, then runs the
// passes until ctx ends (no error) or a watch fails (its error). The JetStream
// context carries the compose asks, the caller the put acts.
Status Follow(const Context& ctx, const platform::bus::JetStream& js, ByName<platform::bus::KeyValue>& buckets,
              const SayFn& say, Caller& caller, const LogFn& log);

}  // namespace vorl::assigner
