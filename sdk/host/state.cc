/*
 * Turns each call on a KeptState into one JSON request on the live host channel and decodes the
 * answer. Get, Put and Keys go through ask, which checks the name, then the channel, then the
 * value, and sends only when all three pass. Watch builds its own request, because its handler has
 * to be stored under the request id before sending. The channel's watches are shared, so each
 * access here holds mu.
 */
#include "sdk/host/state.h"

#include "platform/json/writer.h"
#include "sdk/host/internal.h"

namespace vorl::sdk {
namespace {

struct putAnswer {
  uint64_t Revision = 0;
  static constexpr auto JsonFields() { return json::Fields(json::Field("revision", &putAnswer::Revision)); }
};

// {"key":…,"state":…,"value":…}: the members in bytewise order.
std::string stateParams(std::string_view state, std::optional<std::string_view> key,
                        std::optional<std::string_view> value) {
  json::Writer w;
  w.BeginObject();
  // An absent key leaves the member out, as for Keys, while an empty key is still written as
  // "key":"", as a Watch on every key needs.
  if (key) {
    w.Key("key");
    w.String(*key);
  }
  w.Key("state");
  w.String(state);
  // The value goes in as JSON text, not as a quoted string; ask passes what Text() returned.
  if (value) {
    w.Key("value");
    (void)w.WriteRaw(*value);
  }
  w.EndObject();
  return w.Take();
}

}  // namespace

Result<json::Raw> KeptState::ask(std::string_view verb, std::optional<std::string_view> key,
                                 const JSONValue* value) const {
  VORL_RETURN_IF_ERROR(refusedUnannounced(name_));
  Result<std::shared_ptr<channel>> ch = live();
  if (!ch) return Fail(ch.error());
  // A value that cannot be written is refused here rather than left to time
  // out unanswered; the refusal and the channel's absence come first.
  std::optional<std::string> text;
  if (value != nullptr) {
    Result<std::string> written = value->Text();
    if (!written) return Fail(written.error());
    text = std::move(*written);
  }
  return (*ch)->ask("vorl/state." + std::string(verb), stateParams(name_, key, text), stateTimeout());
}

Result<std::optional<StateEntry>> KeptState::Get(std::string_view key) const {
  Result<json::Raw> r = ask("get", key, nullptr);
  if (!r) return Fail(r.error());
  // No record is a success with an empty optional, kept apart from a failed request.
  if (r->text.empty() || r->text == "null") return std::optional<StateEntry>();
  StateEntry e;
  VORL_RETURN_IF_ERROR(json::Unmarshal(r->text, e));
  return std::optional<StateEntry>(std::move(e));
}

Result<uint64_t> KeptState::Put(std::string_view key, const JSONValue& value) const {
  Result<json::Raw> r = ask("put", key, &value);
  if (!r) return Fail(r.error());
  putAnswer a;
  VORL_RETURN_IF_ERROR(json::Unmarshal(r->text, a));
  return a.Revision;
}

Result<std::vector<std::string>> KeptState::Keys() const {
  Result<json::Raw> r = ask("keys", std::nullopt, nullptr);
  if (!r) return Fail(r.error());
  std::vector<std::string> keys;
  VORL_RETURN_IF_ERROR(json::Unmarshal(r->text, keys));
  return keys;
}

Status KeptState::Watch(std::string_view key, std::function<Status(const StateChange&)> handle) const {
  Result<std::shared_ptr<channel>> ch = live();
  if (!ch) return Fail(ch.error());
  std::string id = (*ch)->newID();
  {
    std::lock_guard lock((*ch)->mu);
    (*ch)->watches[id] = std::move(handle);
  }
  // The scope above has released mu, so it is not held during the wait and the failure path can
  // lock it again.
  Result<json::Raw> r = (*ch)->askAs(id, "vorl/state.watch", stateParams(name_, key, std::nullopt), stateTimeout());
  if (!r) {
    std::lock_guard lock((*ch)->mu);
    (*ch)->watches.erase(id);
    return Fail(r.error());
  }
  return Ok();
}

}  // namespace vorl::sdk
