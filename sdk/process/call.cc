// Tool and seat calls: a request on the called subject, which carries the
// caller's token, and on the fallback subject when nothing subscribes there.
#include <algorithm>

#include "platform/fmt/fmt.h"
#include "platform/json/writer.h"
#include "platform/text/text.h"
#include "sdk/process/conn.h"

namespace vorl::sdk::process {

namespace fmt = vorl::platform::fmt;

// Read again for each request, so a change applies to later calls. A call that goes on to the
// fallback subject gets the full time a second time.
context::Duration CallTimeout = std::chrono::seconds(30);

namespace {

// What the answering side sends back.
struct Answer {
  json::Raw result;
  std::string error;
  std::string node;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("result", &Answer::result), json::Field("error", &Answer::error),
                        json::Field("node", &Answer::node));
  }
};

// Cuts s at its first ".", both sides non-empty.
// Both sides of the first "." when neither is empty.
std::optional<std::pair<std::string, std::string>> cutDot(std::string_view s) {
  // Just the first dot splits, so "a.b.c" gives "a" and "b.c".
  auto [before, after, found] = platform::text::Cut(s, ".");
  if (!found || before.empty() || after.empty()) return std::nullopt;
  return std::pair{std::string(before), std::string(after)};
}

}  // namespace

Status checkNode(const std::string& node) {
  // The node becomes one token of the subject: a dot would add tokens, and a wildcard or space has
  // no place in a subject that is published to.
  if (node.empty() || node.find_first_of(".*> \t\r\n") != std::string::npos) {
    return Fail(fmt::Sprintf("%q is not a node name (one subject token: no '.', '*', '>' or space)", node));
  }
  return Ok();
}

// Makes both subjects from a key. "a.b" on node n1 with the token "tok" gives
// "vorl.mod.a.call.b.n1.tok" and the fallback "vorl.mod.a.tool.b.n1", which has no token. The node
// is used unchecked, so callers run checkNode first; an empty one adds nothing.
Result<CallSubjects> callSubjectsOn(const std::string& key, const std::string& node, const std::string& token) {
  std::string nodePart = node.empty() ? "" : "." + node;
  constexpr std::string_view seat = "seat:";
  // Tested before the module form, because "seat:x.y" would also split at its dot and pass for a
  // module named "seat:x".
  if (key.starts_with(seat)) {
    auto parts = cutDot(std::string_view(key).substr(seat.size()));
    if (!parts) return Fail(fmt::Sprintf("%q names no seat and verb (seat:<seat>.<verb>)", key));
    const auto& [name, verb] = *parts;
    return CallSubjects{"vorl.seat." + name + ".call." + verb + nodePart + "." + token,
                        "vorl.seat." + name + ".tool." + verb + nodePart};
  }
  auto parts = cutDot(key);
  if (!parts) return Fail(fmt::Sprintf("%q is not <module>.<tool>, and does not start seat:<seat>.<verb>", key));
  const auto& [module, tool] = *parts;
  return CallSubjects{"vorl.mod." + module + ".call." + tool + nodePart + "." + token,
                      "vorl.mod." + module + ".tool." + tool + nodePart};
}

Result<CallSubjects> callSubjects(const std::string& key, const std::string& token) {
  return callSubjectsOn(key, "", token);
}

std::string Conn::callerToken() const {
  std::string token = s_->account.User;
  // Turns the user into a single subject token: "n1.m.p1" becomes "n1~m~p1".
  std::replace(token.begin(), token.end(), '.', '~');
  return token;
}

Result<json::Raw> Conn::Call(const std::string& key, const json::Raw& body) const {
  auto subjects = callSubjects(key, callerToken());
  if (!subjects) return Fail(subjects.error());
  return callOn(subjects->called, subjects->fallback, body);
}

Result<json::Raw> Conn::CallOn(const std::string& node, const std::string& key, const json::Raw& body) const {
  // An empty node is refused here; otherwise callSubjectsOn would take it as no node and the call
  // could go to any.
  VORL_RETURN_IF_ERROR(checkNode(node));
  auto subjects = callSubjectsOn(key, node, callerToken());
  if (!subjects) return Fail(subjects.error());
  return callOn(subjects->called, subjects->fallback, body);
}

Result<json::Raw> Conn::callOn(const std::string& called, const std::string& fallback, const json::Raw& body) const {
  json::Writer w;
  // A body the writer refuses ends the call before anything is sent.
  VORL_RETURN_IF_ERROR(w.WriteRaw(body.text));
  std::string data = w.Take();
  auto first = request(called, data);
  // Falls back just when nobody subscribes to the first subject. After a timeout or an error
  // answer the call may already have been carried out, so repeating it could run it twice.
  if (!first && bus::IsNoResponders(first.error())) return request(fallback, data);
  return first;
}

Result<json::Raw> Conn::request(const std::string& subject, const std::string& data) const {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(CallTimeout).count();
  // The cast drops fractions of a millisecond, so the floor of 1 keeps a very short CallTimeout
  // from becoming 0.
  auto reply = s_->nc.Request(Context(), subject, data, {}, std::max<int64_t>(1, ms));
  if (!reply) return Fail(reply.error());
  Answer answer;
  if (Status st = json::Unmarshal(reply->Data(), answer); !st) {
    return Fail(fmt::Errorf("%s answered something that is not a seat's answer: %w", subject, st.error()));
  }
  // A non-empty error wins, and a result sent along with it is dropped.
  if (!answer.error.empty()) return Fail(answer.error);
  return answer.result;
}

}  // namespace vorl::sdk::process
