// What a bus must hold before the assigner can run on it: its seventeen
// buckets (node-engine_have keeping ten revisions of each key), the events
// stream and the stream of operator conditions. Used by the end-to-end tests
// and by the local run's set-up tool.
#pragma once

#include <string>

#include "platform/bus/jetstream.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace vorl::tests::bus {

// Revisions node-engine_have keeps per key, so a restart can rebuild each
// node's healthy history.
inline constexpr int kHaveHistory = 10;

inline constexpr const char* kEventsStream = "EVENTS";
inline constexpr const char* kConditionsStream = "CONDITIONS";

// Creates every bucket and both streams, each kept by `replicas` servers of
// a cluster; what exists already with the same settings is kept as it is.
Status SetUpAssignerBus(const platform::context::Context& ctx, const platform::bus::JetStream& js, int replicas = 1);
// The same for the buckets alone and for the streams alone.
Status SetUpAssignerBuckets(const platform::context::Context& ctx, const platform::bus::JetStream& js,
                            int replicas = 1);
Status SetUpAssignerStreams(const platform::context::Context& ctx, const platform::bus::JetStream& js,
                            int replicas = 1);

}  // namespace vorl::tests::bus
