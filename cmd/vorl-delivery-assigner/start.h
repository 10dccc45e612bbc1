// The bus mode: the account, both connections, the bound buckets, the
// announcement of the kept states, and the follow loop.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/vorl-delivery-assigner/caller.h"
#include "cmd/vorl-delivery-assigner/loop.h"
#include "cmd/vorl-delivery-assigner/mirror.h"
#include "cmd/vorl-delivery-assigner/passer.h"
#include "platform/bus/jetstream.h"
#include "platform/bus/kv.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "sdk/announce/announce.h"
#include "sdk/process/conn.h"

namespace vorl::assigner {

// The module's name: the prefix of its log lines, its own buckets and the
// publisher of its conditions.
inline constexpr std::string_view kModule = "vorl-delivery-assigner";

// The states announced as kept, all readable: the own buckets' names
// without the module prefix.
std::vector<sdk::announce::State> KeptStates();

// The environment: the value of a named variable, "" when unset.
using Getenv = std::function<std::string(const std::string& name)>;

// The log of the bus mode: each line the module's prefix, the local date and
// time, and the message, written whole to out. Any task may call it.
LogFn LogTo(std::FILE* out);

// The whole bus mode; returns when the follow loop has returned (no error
// when ctx ended), or earlier with the error of a failed step. Log lines go
// to `logOut`.
Status Run(const platform::context::Context& ctx, const Getenv& env, std::FILE* logOut);

// Binds every bucket of ReadBuckets and OwnBuckets by name, creating none.
// A missing puts bucket is logged and left out; any other ends the binding.
// `cause`, when set, gives the cause a bucket that cannot be bound is
// reported with, from the bind's own error.
Result<ByName<platform::bus::KeyValue>> Open(const Context& ctx, const platform::bus::JetStream& js, const LogFn& log,
                                             const std::function<Error(const Error&)>& cause = {});

// The condition publisher: each condition on the assigner's condition
// subject through JetStream under ctx, waiting for the stream's
// acknowledgement. Never retries; holds no state.
SayFn SayVia(const Context& ctx, const platform::bus::JetStream& js);

// The caller over the second connection: its calls are the connection's
// own, and its events carry no options.
class Emitting final : public Caller {
 public:
  explicit Emitting(sdk::process::Conn conn) : conn_(std::move(conn)) {}

  Result<platform::json::Raw> Call(const std::string& key, const platform::json::Raw& body) override;
  Result<platform::json::Raw> CallOn(const std::string& node, const std::string& key,
                                     const platform::json::Raw& body) override;
  Status Emit(std::string_view eventType, const sdk::JSONValue& body) override;

 private:
  sdk::process::Conn conn_;
};

}  // namespace vorl::assigner
