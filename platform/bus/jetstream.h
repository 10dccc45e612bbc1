// JetStream: publishing with an acknowledgement, binding key-value buckets
// and pull consumers by name, and the few management calls that set up
// streams, buckets and consumers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bus/conn.h"

namespace vorl::platform::bus {

class KeyValue;
class PullSubscription;

struct PubOptions {
  // Sent as "Nats-Msg-Id": the stream drops a repeat within its duplicate
  // window.
  std::string msgId{};
  // The write is refused unless the subject's last sequence is this one.
  std::optional<uint64_t> expectLastSubjectSeq{};
};

struct PubAck {
  std::string stream{};
  uint64_t sequence = 0;
  bool duplicate = false;
};

struct KeyValueConfig {
  std::string bucket{};
  int history = 1;
  // The servers of a cluster that keep a copy.
  int replicas = 1;
};

struct StreamConfig {
  std::string name{};
  std::vector<std::string> subjects{};
  bool allowDirect = false;
  // Messages kept per subject; -1 for no limit.
  int64_t maxMsgsPerSubject = -1;
  bool workQueue = false;
  // The servers of a cluster that keep a copy.
  int replicas = 1;
};

struct ConsumerConfig {
  std::string durable{};
  std::string filterSubject{};
  // 0 keeps the server's defaults.
  int64_t ackWaitMillis = 0;
  int64_t maxDeliver = 0;
};

class JetStream {
 public:
  JetStream() = default;

  // Publishes and waits for the stream's acknowledgement, until the end of
  // ctx or this context's wait. No stream on the subject gives an error
  // that IsNoResponders knows.
  Result<PubAck> Publish(const Context& ctx, const std::string& subject, std::string_view data,
                         const Headers& headers = {}, const PubOptions& opts = {}) const;

  // Binds an existing bucket (one stream-information request); a missing
  // bucket gives an error that IsNotFound knows. Nothing is created.
  Result<KeyValue> BindKeyValue(const Context& ctx, const std::string& bucket) const;

  // Binds an existing durable pull consumer of the stream. Nothing is
  // created.
  Result<PullSubscription> BindPull(const Context& ctx, const std::string& stream, const std::string& consumer) const;

  Result<KeyValue> CreateKeyValue(const Context& ctx, const KeyValueConfig& cfg) const;
  Status DeleteKeyValue(const Context& ctx, const std::string& bucket) const;
  Status AddStream(const Context& ctx, const StreamConfig& cfg) const;
  Status AddPullConsumer(const Context& ctx, const std::string& stream, const ConsumerConfig& cfg) const;

  Connection Conn() const;
  int64_t WaitMillis() const;

  // The shared state behind the handle (opaque outside this layer).
  struct Rep;

 private:
  friend class Connection;
  friend class KeyValue;
  friend class PullSubscription;
  explicit JetStream(std::shared_ptr<Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<Rep> rep_;
};

// A pull subscription on a durable consumer.
class PullSubscription {
 public:
  PullSubscription() = default;

  // Waits at most waitMillis (less when ctx ends first) for one message
  // from the subscription's one fetch loop. No message gives an error that
  // IsTimeout knows. Any number of tasks may wait at once; each message goes
  // to one of them, and one that comes when none waits any more goes back
  // to the stream at once.
  Result<Msg> FetchOne(const Context& ctx, int64_t waitMillis = 5000) const;

  // The shared state behind the handle (opaque outside this layer).
  struct Rep;

 private:
  friend class JetStream;
  explicit PullSubscription(std::shared_ptr<Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<Rep> rep_;
};

}  // namespace vorl::platform::bus
