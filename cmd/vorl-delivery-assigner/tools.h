// The tools mode: the operator tools served to the host over standard input
// and output. assigner_put writes a put at "asked" into the host-kept state
// "puts" and waits a short while for the bus mode's assigner to take it
// further; assigner_release ends an open put; assigner_puts lists them. The
// later steps of a put are heard through a watch of "puts", and every
// change heard wakes each call that waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/json/any.h"
#include "sdk/delivery/put.h"
#include "sdk/host/serve.h"

namespace vorl::assigner {

// Serves the tools until the end of standard input, and then ends the
// process at once with status 0, also while calls still wait (their host is
// gone). Returns only with the error that ended serving.
Status RunTools();

// ---- the parts, for the tests ----------------------------------------------

// How long assigner_put waits for its put to get past "asked", "build" and
// "compose": 20 s, program-wide; tests shorten it.
platform::clock::Duration answerWithin();
void setAnswerWithin(platform::clock::Duration d);

// Where the tools read and write kept states.
class Store {
 public:
  struct Entry {
    std::string value;  // the record's JSON text
    uint64_t revision = 0;
  };
  virtual ~Store() = default;
  // The record under the key; none when the state holds none.
  virtual Result<std::optional<Entry>> get(std::string_view state, std::string_view key) = 0;
  virtual Result<std::vector<std::string>> keys(std::string_view state) = 0;
  // Writes without a revision guard: the last write wins.
  virtual Status put(std::string_view state, std::string_view key, std::string_view value) = 0;
};

// The store over the states the host keeps.
class RuntimeStore final : public Store {
 public:
  Result<std::optional<Entry>> get(std::string_view state, std::string_view key) override;
  Result<std::vector<std::string>> keys(std::string_view state) override;
  Status put(std::string_view state, std::string_view key, std::string_view value) override;
};

// The three tools over one store. Every member may be called from any task.
class PutTools {
 public:
  PutTools(std::shared_ptr<Store> st, std::function<platform::clock::Time()> now)
      : st_(std::move(st)), now_(std::move(now)) {}
  PutTools(const PutTools&) = delete;
  PutTools& operator=(const PutTools&) = delete;

  // assigner_put, assigner_release and assigner_puts; by is the caller the
  // host proved.
  Result<sdk::JSONValue> doPut(const platform::json::Any& args, std::string_view by);
  Result<sdk::JSONValue> doRelease(const platform::json::Any& args, std::string_view by);
  Result<sdk::JSONValue> doPuts(const platform::json::Any& args);

  // The fingerprint a version argument names: "newest" (the indexer's trunk),
  // a whole fingerprint, or a prefix of one the builder built. `written` is
  // the argument as the caller wrote it.
  Result<std::string> version(std::string_view module, std::string_view written);

  // The put under the key as last heard, once it stands past "asked",
  // "build" and "compose", or at the end of answerWithin; only records of
  // this very put (the same At) count.
  sdk::delivery::Put await(const std::string& key, const sdk::delivery::Put& put);
  // Records a heard change of the key (empty for a removed record) and wakes
  // every waiting call.
  void hear(const std::string& key, std::string value);
  // Ends every wait now and from now on: serving has ended.
  void stop();

 private:
  std::shared_ptr<Store> st_;
  std::function<platform::clock::Time()> now_;
  std::mutex mu_;  // over heard_, generation_ and stopped_
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> heard_;
  uint64_t generation_ = 0;  // one more at every change heard
  bool stopped_ = false;
};

// The three tools, in their order, running over `tools` (which they keep
// alive).
std::vector<sdk::Tool> Tools(std::shared_ptr<PutTools> tools);

// One argument as text: a string trimmed, a boolean "true" or "false", any
// other value or none empty.
std::string arg(const platform::json::Any& args, std::string_view name);

// The wait before the next ask for the watch of "puts": twice the last, at
// most 60 s.
platform::clock::Duration nextWatchWait(platform::clock::Duration last);
// Asks for the watch (`ask`) until the host accepts it or ctx ends: after a
// refusal `say` gets the line for standard error and the next ask waits
// `first`, then twice as long each time up to 60 s.
void watchPuts(const platform::context::Context& ctx, const std::function<Status()>& ask,
               const std::function<void(std::string_view)>& say,
               platform::clock::Duration first = 2 * platform::clock::Second);

}  // namespace vorl::assigner
