// The caller identity of tool calls: serving records who asked for the
// length of a call, keyed by the identity of the call's arguments object,
// and the tool reads it back with CallerOf on that same object.
#include <mutex>
#include <string>
#include <unordered_map>

#include "sdk/host/internal.h"
#include "sdk/host/serve.h"

namespace vorl::sdk {
namespace {

struct callTable {
  std::mutex mu;
  std::unordered_map<const void*, std::string> byArgs;
};

// Made before main, so it outlasts the kit's task group that runs the tool
// tasks (shut down at exit before it).
callTable callsNow;
callTable& calls() { return callsNow; }

bool busUserPart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

const std::string_view kUnproven = "unproven";

// One or more parts of letters, digits, "_" and "-", joined by single dots.
bool busUser(std::string_view s) {
  bool partEmpty = true;
  for (char c : s) {
    if (c == '.') {
      if (partEmpty) return false;
      partEmpty = true;
    } else if (busUserPart(c)) {
      partEmpty = false;
    } else {
      return false;
    }
  }
  return !partEmpty;
}

const void* argsKey(const json::Any& arguments) { return &arguments; }

std::string callerIn(const json::Any* meta) {
  if (meta == nullptr) return std::string(kUnproven);
  const json::Any* caller = meta->Find("vorl/caller");
  if (caller == nullptr || caller->Kind() != json::Kind::String || !busUser(caller->AsString())) {
    return std::string(kUnproven);
  }
  return caller->AsString();
}

Result<JSONValue> runAs(const Tool& tool, std::string caller, const json::Any& arguments) {
  auto& t = calls();
  const void* key = argsKey(arguments);
  {
    std::lock_guard lock(t.mu);
    t.byArgs[key] = std::move(caller);
  }
  struct forget {
    callTable& t;
    const void* key;
    ~forget() {
      std::lock_guard lock(t.mu);
      t.byArgs.erase(key);
    }
  } done{t, key};
  return tool.Run(arguments);
}

std::string CallerOf(const json::Any* arguments) {
  if (arguments == nullptr) return std::string(kUnproven);
  auto& t = calls();
  std::lock_guard lock(t.mu);
  auto it = t.byArgs.find(argsKey(*arguments));
  return it == t.byArgs.end() ? std::string(kUnproven) : it->second;
}

std::string CallerOf(const json::Any& arguments) { return CallerOf(&arguments); }

}  // namespace vorl::sdk
