// A module's states on the bus: each state is a key-value bucket of the
// module's own, named module "_" state. A State is the handle of one of
// them; it holds no connection state, and every operation binds the bucket
// anew under its own time limit, so a handle stays good across reconnects
// and across the module's announcement of what it keeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/bus/kv.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "sdk/process/conn.h"
#include "sdk/wire/values.h"

namespace vorl::sdk::process {

// The time limit of every state operation, the opening of the bucket
// included; a watch has it for opening the bucket only.
inline constexpr std::chrono::seconds stateTimeout{30};

// The handle of one state of the module. Safe to use from many tasks at
// once; it takes no lock of its own.
class State {
 public:
  // The account's module.
  std::string Module;
  // The state's name.
  std::string Name;
  // Binds the state's bucket under the context.
  std::function<Result<bus::KeyValue>(const Context&)> kv;
  // Whether the connection is closed.
  std::function<bool()> closed;

  // Module "_" name.
  std::string bucket() const;
  // The bound bucket; a failure names the module, the state and the bucket.
  Result<bus::KeyValue> store(const Context& ctx) const;

  // The newest entry of the key, or none when the key is missing or
  // deleted.
  Result<std::optional<StateEntry>> Get(const std::string& key) const;
  // Writes a key that holds no value; an existing key gives an error that
  // is ErrChanged. The new revision.
  Result<uint64_t> Create(const std::string& key, const JSONValue& value) const;
  // Writes only when the key's newest revision is `revision`; otherwise an
  // error that is ErrChanged. The new revision.
  Result<uint64_t> Update(const std::string& key, const JSONValue& value, uint64_t revision) const;
  Result<uint64_t> Put(const std::string& key, const JSONValue& value) const;
  // The keys that hold a value, in ascending byte order.
  Result<std::vector<std::string>> Keys() const;
  // Writes a delete marker; a missing key is no error.
  Status Delete(const std::string& key) const;

  // Hands the newest value of every key matching `key` (every key when it
  // is empty; "*" matches one part, "**" the rest) to handle on the
  // caller's task with current true, and returns once they all were. Every
  // later change then goes to handle on a task of the watch's own, in the
  // bucket's order, until the connection closes, the bucket's watch ends or
  // handle fails.
  Status Watch(const std::string& key, std::function<Status(const StateChange&)> handle) const;
};

// The pattern a watch of key asks the bucket for: ">" for an empty key,
// else the key with every part that is exactly "**" made ">".
std::string watchPattern(const std::string& key);

}  // namespace vorl::sdk::process
