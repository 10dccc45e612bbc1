// A module process's own bus connection: opened from its account with the
// settings every such process uses, and the refusal watch that ends the
// operations waiting on a subject the bus refuses this account to publish.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bus/conn.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "sdk/announce/announce.h"
#include "sdk/process/account.h"
#include "sdk/process/pin.h"
#include "sdk/wire/values.h"

namespace vorl::sdk::membership {
struct Membership;
}

namespace vorl::sdk::process {

namespace bus = vorl::platform::bus;
namespace context = vorl::platform::context;
using context::Context;

// The cause given to every operation that a refused publish cancels.
extern const Error errPermissionRefused;  // "the bus refused this account's publish"

// One extra client setting, applied after the account's own.
using Setting = std::function<void(bus::Options&)>;

// The time limit of one tool or seat call; settable (tests shorten it).
extern context::Duration CallTimeout;

class Conn;
class State;
struct Message;

// Opens the account's connection: the inbox prefix, user and password,
// reconnects without end, the pinned TLS certificate when the account names
// a fingerprint, then the caller's settings in order, and last the
// asynchronous error handler that runs the refusal watch and then the
// handler the caller's settings installed.
Result<Conn> Connect(const Account& account, const std::vector<Setting>& settings = {});

class Conn {
 public:
  // The state one connection's operations share. `mu` guards the fields
  // after it; it is never held across a client call or a cancel.
  struct Shared {
    bus::Connection nc;
    Account account;
    std::mutex mu;
    // Registrations with the refusal watch so far; the first is number 1.
    uint64_t next = 0;
    // Subject -> registration number -> cancel of the waiting operation.
    std::map<std::string, std::map<uint64_t, context::CancelCauseFunc>> pending;
    // The state names announced as kept; absent until the first announcement.
    std::optional<std::set<std::string>> kept;
    // The encoded announcement stored last.
    std::string announced;
    // Whether the reconnect handler that announces again is installed.
    bool reannounces = false;
  };

  Conn() = default;

  const Account& account() const { return s_->account; }
  const bus::Connection& nc() const { return s_->nc; }
  Shared& shared() const { return *s_; }

  // Ends the connection and does nothing else.
  void Close() const;

  // Derives from ctx a context that a refused publish on subject cancels
  // with errPermissionRefused. Call done once when the operation has ended,
  // whatever its outcome: it unregisters and cancels the derived context.
  std::pair<Context, std::function<void()>> withRefusal(const Context& ctx, const std::string& subject) const;
  // For the asynchronous error handler: when err is a permission violation
  // naming a publish subject, cancels every operation registered on that
  // subject. Whether any was cancelled.
  bool publishRefused(const Error& err) const;

  // ---- tool and seat calls ------------------------------------------------

  // Calls a tool ("<module>.<tool>") or a seat's verb ("seat:<seat>.<verb>")
  // that any node may answer. body is JSON text (empty: no body, sent as
  // null); the result is the answer's raw "result".
  Result<json::Raw> Call(const std::string& key, const json::Raw& body = {}) const;
  // The same, aimed at one node.
  Result<json::Raw> CallOn(const std::string& node, const std::string& key, const json::Raw& body = {}) const;
  // Sends the call on `called`, and on `fallback` when nothing subscribes
  // to `called`.
  Result<json::Raw> callOn(const std::string& called, const std::string& fallback, const json::Raw& body) const;
  // One request and its answer object.
  Result<json::Raw> request(const std::string& subject, const std::string& data) const;
  // The account's user with every "." written "~".
  std::string callerToken() const;

  // ---- events and the announcement of kept states -----------------------

  // Publishes the event on "vorl.mod." module ".event." type with its
  // headers and the event id as the stream's message id, and waits at most
  // 30 s for the stream's acknowledgement. Of several options, the last
  // non-empty value of each field wins. Takes no lock of the Conn.
  Status Emit(std::string_view eventType, const sdk::JSONValue& body, std::span<const sdk::EmitOptions> options) const;
  Status Emit(std::string_view eventType, const sdk::JSONValue& body,
              std::initializer_list<sdk::EmitOptions> options = {}) const {
    return Emit(eventType, body, std::span<const sdk::EmitOptions>(options.begin(), options.size()));
  }
  // Announces the states this module keeps, now and after every reconnect;
  // a later call replaces what is announced.
  Status Keeps(const std::vector<announce::State>& states) const;
  // Encodes and stores the announcement; a refused one leaves the stored
  // one in force.
  Status remember(const std::vector<announce::State>& states) const;
  // Emits the stored announcement as the event "states".
  Status publishKeeps() const;
  // Refuses a state the connection has not announced; before the first
  // announcement every name passes.
  Status refusedUnannounced(const std::string& name) const;

  // ---- module state buckets ---------------------------------------------

  // The handle of the module's state of that name (sdk/process/state_bucket.h).
  // Nothing is sent.
  process::State State(const std::string& name) const;

  // ---- asks, work queues and membership ---------------------------------

  // The module's ask record of that id in the bucket (key module "." id),
  // by a direct read of the bucket's stream; nothing when there is none or
  // it was deleted (sdk/process/ask.h).
  Result<std::optional<sdk::StateEntry>> Ask(const std::string& bucket, const std::string& id) const;
  // Works the stream's queue through this process's durable consumer until
  // ctx ends, handing each message to handle on this task; handle answers
  // it (sdk/process/queue.h).
  Status Consume(const Context& ctx, const std::string& stream,
                 const std::function<void(const Message&)>& handle) const;
  // Hands the module's stored membership and every later issue to apply;
  // an issue that is not a membership goes to onBad, which may be empty
  // (sdk/membership/membership.h).
  Status FollowMembership(std::function<void(const membership::Membership&)> apply,
                          std::function<void(const Error&)> onBad = {}) const;

 private:
  friend Result<Conn> Connect(const Account&, const std::vector<Setting>&);
  explicit Conn(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  std::shared_ptr<Shared> s_;
};

// The node must be one subject token.
Status checkNode(const std::string& node);

struct CallSubjects {
  std::string called;
  std::string fallback;
};
// The two subjects of a call key; node empty for a call any node answers.
Result<CallSubjects> callSubjectsOn(const std::string& key, const std::string& node, const std::string& token);
Result<CallSubjects> callSubjects(const std::string& key, const std::string& token);

}  // namespace vorl::sdk::process
