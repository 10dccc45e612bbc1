// The client connection: its settings, messages, requests and
// subscriptions. Handles share ownership of what they wrap, so a handle
// copied into another task keeps the client object alive while that task
// still uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bus/status.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace vorl::platform::bus {

using context::Context;

// Message headers in the order they are set. Setting a name again replaces
// its value; names are case-sensitive.
using Headers = std::vector<std::pair<std::string, std::string>>;

namespace detail {
struct MsgAccess;  // makes messages from the client's (internal.h)
}  // namespace detail

// A received message (a reply, a delivery, a pulled JetStream message).
// Copies share the message.
class Msg {
 public:
  Msg() = default;

  std::string_view Subject() const;
  std::string_view Reply() const;
  std::string_view Data() const;
  // The first value of the header, if present.
  std::optional<std::string> Header(std::string_view name) const;
  // Every header with its first value, in the order received.
  Headers AllHeaders() const;

  // Answers to a message pulled from a JetStream consumer.
  Status Ack() const;
  Status NakWithDelay(int64_t delayMillis) const;
  Status Term() const;
  // How often the stream delivered the message, from its JetStream
  // metadata.
  Result<uint64_t> Delivered() const;

  // The shared state behind the handle (opaque outside this layer).
  struct Rep;

 private:
  friend struct detail::MsgAccess;
  std::shared_ptr<Rep> rep_;
};

using ErrorHandler = std::function<void(const Error&)>;
using EventHandler = std::function<void()>;

namespace detail {
struct Handlers {
  ErrorHandler onError;
  EventHandler onReconnected, onConnected, onDisconnected;
};
}  // namespace detail

// The client settings, applied as they are set. A setting the client
// refuses is remembered, later ones are skipped, and Connect reports it.
class Options {
 public:
  Options();
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  ~Options();

  // The server's url, or a comma-separated list of them (blanks around
  // each are dropped): the client then tries them all, connecting and
  // reconnecting to whichever answers.
  Options& URL(const std::string& url);
  Options& UserInfo(const std::string& user, const std::string& password);
  Options& Name(const std::string& name);
  // Every reply subject of the connection begins with this prefix.
  Options& InboxPrefix(const std::string& prefix);
  // -1: reconnect without end.
  Options& MaxReconnect(int attempts);
  Options& ReconnectWait(int64_t millis);
  // Connect's first try failing is not an error: Connect returns at once and
  // the client keeps trying in the background (OnConnected runs then).
  Options& RetryOnFailedConnect(bool retry);
  Options& Secure(bool secure);
  // Milliseconds for one connect attempt.
  Options& ConnectTimeout(int64_t millis);

  // Handlers; each setting replaces the one before. They run on the
  // client's own tasks. The error handler is given the client's status and
  // its last-error text for the connection.
  Options& OnError(ErrorHandler h);
  Options& OnReconnected(EventHandler h);
  Options& OnConnected(EventHandler h);
  // The connection was lost (not closed); the client reconnects by itself
  // and runs OnReconnected once it is back.
  Options& OnDisconnected(EventHandler h);
  ErrorHandler CurrentErrorHandler() const;
  EventHandler CurrentReconnectedHandler() const;

  // The first refused setting.
  Status Err() const;

 private:
  friend class Connection;
  Options& apply(int status);
  void* opts_ = nullptr;  // the client's settings object
  std::optional<Error> err_;
  detail::Handlers handlers_;
  bool retry_ = false;
  std::string inboxPrefix_ = "_INBOX";
};

class Subscription;
class JetStream;

// A client connection. Copies share it; the client object is destroyed
// when the last copy (and the last task using it) has let go.
class Connection {
 public:
  Connection() = default;

  // Opens the connection with the settings. With RetryOnFailedConnect a
  // first try that fails still gives the connection.
  static Result<Connection> Connect(Options& opts);

  bool Valid() const { return static_cast<bool>(rep_); }
  // Ends the connection; every later call fails as closed. Handlers that
  // capture a copy of the connection are released then.
  void Close() const;
  bool IsClosed() const;

  Status Publish(const std::string& subject, std::string_view data, const Headers& headers = {}) const;
  Status Flush(const Context& ctx) const;

  // Sends a request and waits for one reply: until the reply, the end of
  // ctx, or `timeoutMillis` when ctx has no deadline. No subscriber gives
  // an error that IsNoResponders knows.
  Result<Msg> Request(const Context& ctx, const std::string& subject, std::string_view data,
                      const Headers& headers = {}, int64_t timeoutMillis = 30000) const;

  // Reads the newest message on `subject` in `stream` directly from the
  // stream. The reply comes as it is: a missing message is a reply whose
  // "Status" header is "404".
  Result<Msg> DirectGet(const Context& ctx, const std::string& stream, const std::string& subject,
                        int64_t timeoutMillis = 30000) const;

  // Delivers every message on the subject to handle, on the client's task,
  // one at a time.
  Result<Subscription> Subscribe(const std::string& subject, std::function<void(const Msg&)> handle) const;

  // The JetStream interface; its calls wait at most waitMillis.
  Result<JetStream> JetStreamContext(int64_t waitMillis = 30000) const;

  // The handlers installed at Connect can be replaced while the connection
  // lives (the client itself fixes its callbacks at connect).
  void SetReconnectedHandler(EventHandler h) const;
  EventHandler ReconnectedHandler() const;

  // The client's last error on this connection.
  std::string LastError() const;
  // Whether the connection is up now.
  bool IsConnected() const;

  // Requests waiting for their reply, and JetStream publishes waiting for
  // their acknowledgement, on this connection now.
  size_t PendingRequests() const;
  size_t PendingPublishes() const;

  // The shared state behind the handle (opaque outside this layer).
  struct Rep;

 private:
  friend class JetStream;
  friend class Subscription;
  friend class KeyValue;
  explicit Connection(std::shared_ptr<Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<Rep> rep_;
};

// The servers a url names: each item of a comma-separated list, trimmed of
// blanks, empty items left out.
std::vector<std::string> ServerURLs(std::string_view url);

// Tears the client library down once every connection is gone, waiting at
// most waitMillis for its own threads to end, so that none still runs while
// the process exits. No bus call may follow.
Status CloseClient(int64_t waitMillis);

class Subscription {
 public:
  Subscription() = default;
  // Removes interest; handle runs no more once the task delivering to it
  // has returned.
  Status Unsubscribe() const;

  // The shared state behind the handle (opaque outside this layer).
  struct Rep;

 private:
  friend class Connection;
  explicit Subscription(std::shared_ptr<Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<Rep> rep_;
};

}  // namespace vorl::platform::bus
