/*
 * Builds an event with its headers, sends it to the runtime as a "vorl/publish" request and waits
 * for the answer. Emit settles the channel, the id, the headers and the body first, so a failure
 * in these sends nothing. An announcement of kept states can be stored beside it: announce1 emits
 * its text, and refusedUnannounced checks names against its set. Both parts are stored and cleared
 * together under one lock.
 */
#include "sdk/host/emit.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/crypto/crypto.h"
#include "platform/fmt/fmt.h"
#include "platform/json/writer.h"
#include "sdk/host/internal.h"

namespace vorl::sdk {
namespace {

// The stored announcement of kept states. Made before main, so it outlasts
// the kit's task group (shut down at exit before it).
struct keepsState {
  std::mutex mu;
  // Unset accepts any name; an empty set would refuse every name without a dot.
  std::optional<std::set<std::string>> kept;
  std::optional<std::string> announced;
};
keepsState keepsNow;
keepsState& keeps() { return keepsNow; }

std::string envOr(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as missing.
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

}  // namespace

Result<std::string> eventID() { return platform::crypto::NewUUIDv4(); }

Status Emit(std::string_view eventType, const JSONValue& body, std::span<const EmitOptions> options) {
  Result<std::shared_ptr<channel>> ch = live();
  if (!ch) return Fail("emit before Serve: a bundle emits through the runtime that launched it");

  std::string source = envOr("VORL_MODULE", "unknown");
  std::string node = envOr("VORL_NODE", "unknown");

  std::string id;
  for (const EmitOptions& o : options) {
    if (!o.MessageID.empty()) id = o.MessageID;
  }
  // Made only when no option gives one: the ids "m-1", "", "m-2", "" leave m-2.
  if (id.empty()) {
    Result<std::string> fresh = eventID();
    if (!fresh) return Fail(fresh.error());
    id = std::move(*fresh);
  }

  // The map keeps the keys sorted, so x-causation-id, added later, still comes out right after
  // content-type.
  std::map<std::string, std::string> headers = {
      {"content-type", "application/json"},
      {"x-event-id", id},
      {"x-source", source},
      {"x-node", node},
      {"x-time", platform::clock::Time::Now().UTC().FormatRFC3339Nano()},
  };
  for (const EmitOptions& o : options) {
    if (!o.CausationID.empty()) headers["x-causation-id"] = o.CausationID;
    if (!o.Schema.empty()) headers["x-schema"] = o.Schema;
  }

  // A body that cannot be written is refused here rather than left to time
  // out unanswered.
  Result<std::string> bodyText = body.Text();
  if (!bodyText) return Fail(bodyText.error());

  json::Writer w;
  w.BeginObject();
  w.Key("body");
  (void)w.WriteRaw(*bodyText);
  w.Key("headers");
  w.BeginObject();
  for (const auto& [k, v] : headers) {
    w.Key(k);
    w.String(v);
  }
  w.EndObject();
  w.Key("key");
  w.String(eventType);
  w.Key("node");
  w.String(node);
  w.EndObject();

  Result<json::Raw> answer = (*ch)->ask("vorl/publish", w.Text(), stateTimeout());
  if (!answer) return Fail(answer.error());
  return Ok();
}

Status announce1() {
  std::optional<std::string> announced;
  {
    auto& k = keeps();
    std::lock_guard lock(k.mu);
    // Copied, so the text stays stored for the next start, and the lock is free before Emit waits
    // for its answer.
    announced = k.announced;
  }
  if (!announced) return Ok();
  return Emit("states", JSONValue::Raw(std::move(*announced)));
}

Status refusedUnannounced(std::string_view name) {
  // A dotted name is another module's state; this module's own hold no ".".
  if (name.find('.') != std::string_view::npos) return Ok();
  auto& k = keeps();
  std::lock_guard lock(k.mu);
  // With only "asks" stored, "puts" is refused and "asks" passes; with nothing stored both pass.
  if (k.kept && !k.kept->contains(std::string(name))) {
    return Fail(platform::fmt::Sprintf(
        "the state %q is not among the states this module announced it keeps (stdio.Keeps)", name));
  }
  return Ok();
}

void keepAnnouncement(std::string announced, std::set<std::string> kept) {
  auto& k = keeps();
  std::lock_guard lock(k.mu);
  k.announced = std::move(announced);
  k.kept = std::move(kept);
}

void forgetAnnouncement() {
  auto& k = keeps();
  std::lock_guard lock(k.mu);
  k.announced.reset();
  k.kept.reset();
}

}  // namespace vorl::sdk
