/*
 * Reads one ask record: checks the id, does a direct read of its key from the bucket's stream,
 * then sorts the reply into absent, failed or found by its headers. Absent is a success with an
 * empty optional, so callers must test both the result and the optional.
 */
#include "sdk/process/ask.h"

#include <charconv>
#include <optional>

#include "platform/fmt/fmt.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace vorl::sdk::process {

namespace fmt = vorl::platform::fmt;

namespace {

constexpr int64_t kAskWaitMillis = 30'000;

// An unsigned decimal number that makes up the whole text.
Result<uint64_t> parseRevision(const std::string& text) {
  uint64_t n = 0;
  // from_chars stops at the first character that is no digit and still reports success, so "12x"
  // is caught by comparing end below. Empty text fails through ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec == std::errc::result_out_of_range) return Fail(fmt::Sprintf("parsing %q: value out of range", text));
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Fail(fmt::Sprintf("parsing %q: invalid syntax", text));
  }
  return n;
}

}  // namespace

Status checkAskID(const std::string& id) {
  if (id.empty() || id.find_first_of(".*>") != std::string::npos) {
    return Fail(
        fmt::Sprintf("%q is not an ask id: an ask id holds no dot and no wildcard, naming one key and no other", id));
  }
  return Ok();
}

json::Raw askValueOf(std::string_view data) {
  // The data is checked but not rewritten, so its spacing survives.
  if (!data.empty() && json::ParseWholeView(data)) return json::Raw{std::string(data)};
  json::Writer w;
  w.String(data);
  return json::Raw{w.Take()};
}

Result<std::optional<sdk::StateEntry>> Conn::Ask(const std::string& bucket, const std::string& id) const {
  // Comes before the key is built: a dot or wildcard in the id would make it name something other
  // than one key of this module.
  VORL_RETURN_IF_ERROR(checkAskID(id));
  const std::string& module = account().Module;
  std::string key = module + "." + id;

  auto reply = nc().DirectGet(Context(), "KV_" + bucket, "$KV." + bucket + "." + key, kAskWaitMillis);
  if (!reply) return Fail(fmt::Errorf("reading %s's ask %s from %s: %w", module, id, bucket, reply.error()));

  std::string status = reply->Header("Status").value_or("");
  // No message under the key, which is not an error.
  if (status == "404") return std::optional<sdk::StateEntry>();
  if (!status.empty()) {
    return Fail(fmt::Sprintf("the record %s.%s could not be read: %s %s", module, id, status,
                             reply->Header("Description").value_or("")));
  }
  std::string op = reply->Header("KV-Operation").value_or("");
  // Deleting a key leaves a marker as its newest message, so this too counts as absent.
  if (op == "DEL" || op == "PURGE") return std::optional<sdk::StateEntry>();

  auto revision = parseRevision(reply->Header("Nats-Sequence").value_or(""));
  if (!revision) {
    return Fail(fmt::Errorf("the record %s.%s carries no readable revision: %w", module, id, revision.error()));
  }
  return std::optional<sdk::StateEntry>(sdk::StateEntry{key, askValueOf(reply->Data()), *revision});
}

}  // namespace vorl::sdk::process
