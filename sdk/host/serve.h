// Serving the host channel: the module's tools over the Model Context
// Protocol and the runtime's own requests, read line by line from the
// runtime; each tool call and each accepted runtime request runs on a task
// of its own, so answers may leave in another order than their requests.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/any.h"
#include "platform/json/codec.h"
#include "sdk/host/channel.h"

namespace vorl::sdk {

// A tool the module serves.
struct Tool {
  std::string Name;
  std::string Description;
  // The input schema: an object, or none (or null) for a tool without input.
  std::optional<json::Any> Input;
  // Runs the tool on the call's arguments object (numbers arrive as
  // doubles). Its error's text goes back to the caller as the tool's
  // failure. Must be set.
  std::function<Result<JSONValue>(const json::Any& arguments)> Run;
};

// An event the runtime hands over with "vorl/event".
struct Envelope {
  std::string Key;  // the event's topic
  std::string Node;
  json::Raw Body;
  std::map<std::string, std::string> Headers;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("key", &Envelope::Key), json::Field("node", &Envelope::Node),
                        json::Field("body", &Envelope::Body),
                        json::Field("headers", &Envelope::Headers, json::OmitEmpty));
  }
};

// A piece of work the runtime hands over with "vorl/work".
struct Work {
  std::string Worker;
  std::string Subject;
  json::Raw Body;
  std::map<std::string, std::string> Headers;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("worker", &Work::Worker, json::OmitEmpty), json::Field("subject", &Work::Subject),
                        json::Field("body", &Work::Body), json::Field("headers", &Work::Headers, json::OmitEmpty));
  }
};

// A change of a provision the runtime hands over with "vorl/provision".
struct ProvisionChange {
  std::string Kind;
  std::string Key;
  json::Raw Value;
  std::string Refused;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("kind", &ProvisionChange::Kind), json::Field("key", &ProvisionChange::Key),
                        json::Field("value", &ProvisionChange::Value, json::OmitEmpty),
                        json::Field("refused", &ProvisionChange::Refused, json::OmitEmpty));
  }
};

// Serves the tools over standard input and output until the input ends.
Status Serve(std::string_view name, std::vector<Tool> tools);
// Serves the tools over the two file descriptors until the input ends: no
// error then, otherwise the read error (a line over 16 MiB included). The
// server name is `name`, else VORL_SERVED_MODULE, else "bundle". Neither
// descriptor is closed. Tasks still running when the input ends go on. A
// tool without a Run function is refused at once, and nothing is served.
Status ServeOn(std::string_view name, std::vector<Tool> tools, int input, int output);

// Whether an event key matches a topic pattern: parts split at ".", "*"
// stands for one part, "#" and "**" for any number of parts, none included.
bool TopicMatches(std::string_view pattern, std::string_view key);

// The caller of the tool call that runs with this very arguments object:
// the bus user the runtime named in the call's "_meta" when it has the
// bus-user form, else "unproven" (also for a copy of the object, after the
// call ended, and for no object).
std::string CallerOf(const json::Any* arguments);
std::string CallerOf(const json::Any& arguments);

}  // namespace vorl::sdk
