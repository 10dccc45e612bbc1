// Host-kept state: a module launched by its host runtime keeps its states
// through that runtime, reading, writing, listing and watching their records
// with requests over the host channel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "sdk/host/channel.h"

namespace vorl::sdk {

// The handle of one host-kept state: a plain value holding its name. A name
// without "." is one of this module's states; module "." state names
// another module's, which the runtime resolves. Making one does no work; a
// handle used before serving fails at once.
class KeptState {
 public:
  explicit KeptState(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }

  // The record under the key, or none when the key has no record.
  Result<std::optional<StateEntry>> Get(std::string_view key) const;
  // Writes the value under the key; the record's new revision. A write that
  // lost to another writer matches ErrChanged.
  Result<uint64_t> Put(std::string_view key, const JSONValue& value) const;
  // The state's keys in the runtime's order.
  Result<std::vector<std::string>> Keys() const;
  // Hands every later change of the key (of every key when it is empty) to
  // handle, each on a task of its own, for the life of the channel. The
  // handler is in place before the request leaves, so a change that comes
  // before the answer still reaches it; a failed request removes it again.
  Status Watch(std::string_view key, std::function<Status(const StateChange&)> handle) const;

 private:
  // The one path of Get, Put and Keys: "vorl/state." + verb with "state"
  // set to the name, and "key" and "value" when given.
  Result<json::Raw> ask(std::string_view verb, std::optional<std::string_view> key, const JSONValue* value) const;
  std::string name_;
};

inline KeptState KeptStateOf(std::string name) { return KeptState(std::move(name)); }

}  // namespace vorl::sdk
