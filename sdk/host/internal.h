// The channel's inner parts, shared by the files of this folder and its
// tests; not part of the kit's interface.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/errors/errors.h"
#include "platform/json/any.h"
#include "platform/json/codec.h"
#include "sdk/wire/values.h"

namespace vorl::sdk {

// Served records (serve.h), named here only.
struct Tool;
struct Envelope;
struct ProvisionChange;
struct Work;

// ---- lines --------------------------------------------------------------

inline constexpr size_t kStartLineBuffer = 1 << 20;  // 1 MiB
inline constexpr size_t kMaxLine = 16 << 20;         // 16 MiB, the line end included

// Reads lines ended by "\n" or "\r\n" (the last needs no end) from a file
// descriptor, with a buffer that starts at `start` bytes and grows up to
// `max`; a line that fills `max` bytes without its end is an error.
class lineReader {
 public:
  explicit lineReader(int fd, size_t start = kStartLineBuffer, size_t max = kMaxLine);
  // The next line without its end (valid until the next call); none at the
  // end of the input.
  Result<std::optional<std::string_view>> Next();

 private:
  static std::string_view dropCR(std::string_view line);
  int fd_;
  size_t max_;
  std::vector<char> buf_;
  size_t start_ = 0, end_ = 0;
  size_t scanned_ = 0;  // bytes after start_ known to hold no "\n"
  bool eof_ = false;
};

// ---- messages -----------------------------------------------------------

struct rpcError {
  int64_t Code = 0;
  std::string Message;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("code", &rpcError::Code), json::Field("message", &rpcError::Message));
  }
};

// One line read from the runtime.
struct message {
  json::Raw ID;  // absent or null means none
  std::string Method;
  json::Raw Params;
  json::Raw Result;
  std::optional<rpcError> Error;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("id", &message::ID), json::Field("method", &message::Method),
                        json::Field("params", &message::Params), json::Field("result", &message::Result),
                        json::Field("error", &message::Error));
  }
  bool HasID() const { return !ID.empty() && ID.text != "null"; }
};

// What a refused own request carries besides its text: the runtime's code.
struct Refused : platform::errors::Payload {
  Refused(int64_t code, std::string message) : Code(code), Message(std::move(message)) {}
  int64_t Code;
  std::string Message;
};
// The error of an own request that the runtime answered with an error
// object: its text is the runtime's message, and it matches ErrChanged
// exactly when the code is CodeChanged.
Error refused(int64_t code, std::string message);

// ---- the channel --------------------------------------------------------

struct listener {
  std::string pattern;
  std::function<Status(const Envelope&)> handle;
};
using stateHandler = std::function<Status(const StateChange&)>;
using provisionHandler = std::function<Status(const ProvisionChange&)>;
using workHandler = std::function<Status(const Work&)>;
using proofHandler = std::function<Result<JSONValue>(std::string_view subject, const json::Raw& body)>;

// A queue with room for one answer, so the reader never blocks handing one
// over, also when its asker has just given up.
struct answerSlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<message> answer;
};

// One served connection. Shared by the reader and every task it started,
// so it lives as long as the last of them.
class channel {
 public:
  explicit channel(int output) : out_(output) {}

  // Writes one whole line (the object's text plus "\n") under the write
  // lock; a failed write is dropped.
  void say(std::string_view object);
  // The next own request id: "bundle-" and a number from 1.
  std::string newID();
  // An own request under a new id, waiting at most `timeout` for its answer.
  Result<json::Raw> ask(std::string_view method, std::string_view params, platform::clock::Duration timeout);
  // An own request under a given id. `params` is JSON text, written as it is.
  Result<json::Raw> askAs(const std::string& id, std::string_view method, std::string_view params,
                          platform::clock::Duration timeout);
  // Hands an answer to the own request waiting under its id; dropped when
  // the id is not a JSON string or nothing waits under it.
  void answered(message m);

  // The handler tables; guarded by mu.
  std::mutex mu;
  std::vector<listener> listeners;
  std::map<std::string, stateHandler> watches;
  std::map<std::string, provisionHandler> provisioned;
  std::map<std::string, workHandler> takers;
  std::map<std::string, proofHandler> provers;

 private:
  int out_;
  std::mutex wmu_;  // over the writer only
  int64_t next_ = 0;
  std::map<std::string, std::shared_ptr<answerSlot>> waiting_;
};

// The channel in service, or "before Serve: ...".
Result<std::shared_ptr<channel>> live();
// Makes ch the channel in service (ServeOn does, for each new channel).
void makeCurrent(std::shared_ptr<channel> ch);
// The bound of every own request (30 s; tests shorten it).
platform::clock::Duration stateTimeout();
void setStateTimeout(platform::clock::Duration d);

// ---- writing lines ------------------------------------------------------

// A success answer; `result` is JSON text written as it is.
std::string answerLine(std::string_view id, std::string_view result);
// A failure answer.
std::string errorLine(std::string_view id, int64_t code, std::string_view text);

// ---- matching and callers -----------------------------------------------

bool matchFrom(std::span<const std::string_view> pattern, size_t i, std::span<const std::string_view> key, size_t j);
// Whether a subject matches a pattern where "*" stands for one part and a
// final ">" for one or more.
bool subjectMatches(std::string_view pattern, std::string_view subject);

extern const std::string_view kUnproven;
bool busUser(std::string_view s);
const void* argsKey(const json::Any& arguments);
// The caller a tool call's "_meta" object proves, or "unproven".
std::string callerIn(const json::Any* meta);
// Runs the tool with the caller recorded for its arguments object.
Result<JSONValue> runAs(const Tool& tool, std::string caller, const json::Any& arguments);

// ---- events and the announcement ----------------------------------------

// A new event id: a random version-4 UUID.
Result<std::string> eventID();
// Sends the stored announcement of kept states, if one is stored.
Status announce1();
// Refuses a state name the stored announcement does not list.
Status refusedUnannounced(std::string_view name);
// Stores an announcement: its JSON text and the names it lists. Nothing in
// the kit stores one; tests do.
void keepAnnouncement(std::string announced, std::set<std::string> kept);
void forgetAnnouncement();

}  // namespace vorl::sdk
