// The shared states behind the handles. Each holds the state it was made
// from, so a client object outlives everything made from it.
#pragma once

#include <nats/nats.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/bus/conn.h"
#include "platform/bus/jetstream.h"
#include "platform/bus/kv.h"

namespace vorl::platform::bus {

namespace detail {

// The callbacks of one client connection. The client calls back with a
// raw pointer to this, so it keeps itself alive (self) until the client's
// last callback, the closed one.
struct Hooks {
  std::mutex mu;
  Handlers handlers;
  std::shared_ptr<Hooks> self;
};

// Lets go of what a finished callback owner held on a task of its own, so a
// captured connection is never destroyed on the client's own task.
template <class T>
void ReleaseElsewhere(T held) {
  try {
    std::thread([held = std::move(held)]() mutable { (void)held; }).detach();
  } catch (...) {
    // No task to spare: let go here.
  }
}

// Builds an outgoing message; the caller destroys it.
Result<natsMsg*> NewMsg(const std::string& subject, std::string_view data, const Headers& headers);

}  // namespace detail

struct Connection::Rep {
  natsConnection* nc = nullptr;
  std::shared_ptr<detail::Hooks> hooks;
  ~Rep() { natsConnection_Destroy(nc); }
};

struct JetStream::Rep {
  jsCtx* js = nullptr;
  std::shared_ptr<Connection::Rep> conn;
  int64_t wait = 0;
  ~Rep() { jsCtx_Destroy(js); }
};

struct KeyValue::Rep {
  kvStore* kv = nullptr;
  std::string bucket;
  std::shared_ptr<JetStream::Rep> js;
  ~Rep() { kvStore_Destroy(kv); }
};

struct Watcher::Rep {
  kvWatcher* w = nullptr;
  std::shared_ptr<KeyValue::Rep> kv;
  ~Rep() { kvWatcher_Destroy(w); }
};

struct PullSubscription::Rep {
  natsSubscription* sub = nullptr;
  std::shared_ptr<JetStream::Rep> js;
  std::mutex fetching;
  ~Rep() { natsSubscription_Destroy(sub); }
};

}  // namespace vorl::platform::bus
