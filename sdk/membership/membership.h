// The membership record: what the vorl issues to one module on one node
// (what it serves, the seats it answers for, the states, logs and streams
// it may use, what it hears and waits for). The kit only reads it and hands
// it to the module; another part of the vorl writes it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/codec.h"

namespace vorl::sdk::membership {

namespace json = vorl::platform::json;

// "vorl.assignment." node "." module: where the vorl issues a module's
// membership on a node.
std::string Subject(const std::string& node, const std::string& module);
// The direct read of the newest issue on Subject(node, module) from the
// stream ASSIGNMENTS.
std::string DirectGetSubject(const std::string& node, const std::string& module);

// One subject the module serves, with an optional queue. In the test record "vorl.mod.web.tool.>"
// has the queue "web", while "vorl.mod.web.call.>" has none and is written with its subject alone.
struct Served {
  std::string Subject;
  std::string Queue;

  // The codec reaches the struct through this table, which ties a JSON key to a member pointer. A
  // member missing from the table would be neither written nor read, though operator== would still
  // compare it.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("subject", &Served::Subject),
                        json::Field("queue", &Served::Queue, json::OmitEmpty));
  }
  // Compares member by member. Membership's own operator== needs this one to compare its vector of
  // Served.
  bool operator==(const Served&) const = default;
};

// One verb of one seat and the subject it is answered on. The three members are all strings and
// the test fills them by position, so swapping two of them would still compile and silently
// exchange their values.
struct SeatServed {
  std::string Seat;
  std::string Verb;
  std::string Subject;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("seat", &SeatServed::Seat), json::Field("verb", &SeatServed::Verb),
                        json::Field("subject", &SeatServed::Subject));
  }
  bool operator==(const SeatServed&) const = default;
};

// A state the module may use, under a name that can differ from its bucket: in the test "peer"
// stands for the bucket "db_peer".
struct StateIssued {
  std::string Name;
  std::string Bucket;
  // False is left out of the JSON, and a record without the key keeps this default, so a missing
  // "writes" means false.
  bool Writes = false;
  // Left out when empty. The test has "web.*" on the state it does not write and no key on the one
  // it does.
  std::string Key;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &StateIssued::Name), json::Field("bucket", &StateIssued::Bucket),
                        json::Field("writes", &StateIssued::Writes, json::OmitEmpty),
                        json::Field("key", &StateIssued::Key, json::OmitEmpty));
  }
  bool operator==(const StateIssued&) const = default;
};

struct LogIssued {
  std::string Name;
  std::string Stream;
  std::string Subject;
  // Written even when false, unlike StateIssued::Writes: the test's log entry ends in
  // "writes":false.
  bool Writes = false;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &LogIssued::Name), json::Field("stream", &LogIssued::Stream),
                        json::Field("subject", &LogIssued::Subject), json::Field("writes", &LogIssued::Writes));
  }
  bool operator==(const LogIssued&) const = default;
};

// A pull consumer a seat holder works; its keys are the field names as they
// stand.
struct Worker {
  std::string Stream;
  std::string Consumer;
  std::string Filter;

  // No key has OmitEmpty, so an empty filter still shows up as an empty string.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("Stream", &Worker::Stream), json::Field("Consumer", &Worker::Consumer),
                        json::Field("Filter", &Worker::Filter));
  }
  bool operator==(const Worker&) const = default;
};

struct KindHeld {
  std::string Seat;
  std::string Kind;
  std::string Module;
  std::string Node;
  // Dropped from the JSON when empty, so the test's "git" kind ends after its node.
  std::vector<std::string> Capabilities;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("seat", &KindHeld::Seat), json::Field("kind", &KindHeld::Kind),
                        json::Field("module", &KindHeld::Module), json::Field("node", &KindHeld::Node),
                        json::Field("capabilities", &KindHeld::Capabilities, json::OmitEmpty));
  }
  bool operator==(const KindHeld&) const = default;
};

// The traffic a seat holder may have beyond its own subjects.
struct SeatTraffic {
  std::vector<std::string> Publish;
  std::vector<std::string> Subscribe;
  std::vector<std::string> Answers;
  std::vector<Worker> Workers;
  std::vector<std::string> Records;
  std::vector<KindHeld> Kinds;

  // With OmitEmpty on all six lists, a value that holds just workers and kinds writes those two
  // keys and nothing else.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("publish", &SeatTraffic::Publish, json::OmitEmpty),
                        json::Field("subscribe", &SeatTraffic::Subscribe, json::OmitEmpty),
                        json::Field("answers", &SeatTraffic::Answers, json::OmitEmpty),
                        json::Field("workers", &SeatTraffic::Workers, json::OmitEmpty),
                        json::Field("records", &SeatTraffic::Records, json::OmitEmpty),
                        json::Field("kinds", &SeatTraffic::Kinds, json::OmitEmpty));
  }
  bool operator==(const SeatTraffic&) const = default;
};

struct StreamIssued {
  std::string Stream;
  // Has no OmitEmpty, so it follows the rule of Membership::Serves: a list that was not filled is
  // written as null instead of being dropped.
  std::vector<std::string> Events;
  std::string Subject;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("stream", &StreamIssued::Stream), json::Field("events", &StreamIssued::Events),
                        json::Field("subject", &StreamIssued::Subject));
  }
  bool operator==(const StreamIssued&) const = default;
};

// Names a consumer by its stream and its own name, like Worker but with lower-case keys and no
// filter.
struct HeardIssued {
  std::string Stream;
  std::string Consumer;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("stream", &HeardIssued::Stream), json::Field("consumer", &HeardIssued::Consumer));
  }
  bool operator==(const HeardIssued&) const = default;
};

// Pairs an event's short name with its full subject, such as "db.ready" with
// "vorl.mod.db.event.ready". Neither is derived from the other here, so whoever fills the record
// must keep them in step.
struct WaitIssued {
  std::string Event;
  std::string Subject;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("event", &WaitIssued::Event), json::Field("subject", &WaitIssued::Subject));
  }
  bool operator==(const WaitIssued&) const = default;
};

struct Membership {
  std::string Node;
  std::string Module;
  std::vector<Served> Serves;
  std::vector<SeatServed> Seats;
  std::string Emits;
  // From a name to a list, as "db" to "query" and "ping" in the test. The map holds one entry per
  // name.
  std::map<std::string, std::vector<std::string>> Reaches;
  std::string Tools;
  // Each value kept as the raw JSON it came as.
  std::map<std::string, json::Raw> Receives;
  std::vector<std::string> Vorl;
  std::vector<StateIssued> State;
  std::vector<LogIssued> Logs;
  // The type is written with its namespace because the member takes the same name and hides it
  // inside this struct. The optional tells a record with no "seat-traffic" key from one that has
  // it.
  std::optional<membership::SeatTraffic> SeatTraffic;
  std::vector<StreamIssued> Streams;
  std::vector<HeardIssued> Hears;
  std::vector<WaitIssued> Waits;

  // The order of the entries is the order of the keys in the written text, which the test compares
  // as one string. Node, module, serves, emits and tools lack OmitEmpty and so appear even in an
  // empty record; adding it to one of them would change what readers of the record receive.
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("node", &Membership::Node), json::Field("module", &Membership::Module),
        json::Field("serves", &Membership::Serves), json::Field("seats", &Membership::Seats, json::OmitEmpty),
        json::Field("emits", &Membership::Emits), json::Field("reaches", &Membership::Reaches, json::OmitEmpty),
        json::Field("tools", &Membership::Tools), json::Field("receives", &Membership::Receives, json::OmitEmpty),
        json::Field("vorl", &Membership::Vorl, json::OmitEmpty),
        json::Field("state", &Membership::State, json::OmitEmpty),
        json::Field("logs", &Membership::Logs, json::OmitEmpty),
        json::Field("seat-traffic", &Membership::SeatTraffic, json::OmitEmpty),
        json::Field("streams", &Membership::Streams, json::OmitEmpty),
        json::Field("hears", &Membership::Hears, json::OmitEmpty),
        json::Field("waits", &Membership::Waits, json::OmitEmpty));
  }
  // Raw values in Receives take part by their text, so the same JSON with different spacing makes
  // two records unequal.
  bool operator==(const Membership&) const = default;
};

}  // namespace vorl::sdk::membership
