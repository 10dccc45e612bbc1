/*
 * Turns client status codes into Error values and classifies them later. StatusError and OwnError
 * each attach a Failure payload with the status, the JetStream code and the text. The predicates
 * reach that payload through FailureOf and ignore the error's message, so an error carrying no
 * Failure answers false to all of them.
 */
#include "platform/bus/status.h"

#include <memory>
#include <string_view>

#include "platform/bus/internal.h"

namespace vorl::platform::bus {
namespace {

// "(kv.c:481): invalid key" -> "invalid key".
std::string_view withoutLocation(std::string_view text) {
  if (text.starts_with('(')) {
    auto end = text.find("): ");
    // For "(kv.c:481): invalid key" the marker is found at 9, so the text starts at 12. The result
    // is a view into the caller's buffer.
    if (end != std::string_view::npos) return text.substr(end + 3);
  }
  return text;
}

}  // namespace

Error StatusError(natsStatus status, jsErrCode code) {
  auto failure = std::make_shared<Failure>();
  failure->status = status;
  failure->code = static_cast<int>(code);
  natsStatus lastStatus = NATS_OK;
  const char* last = nats_GetLastError(&lastStatus);
  // The client keeps its last error per thread, and it may stem from an earlier call, so its text
  // counts only when the statuses agree. Call this on the failing thread, before another client
  // call.
  if (last != nullptr && lastStatus == status) failure->text = std::string(withoutLocation(last));
  std::string text = failure->text.empty() ? std::string(natsStatus_GetText(status)) : failure->text;
  return Error(std::move(text)).WithPayload(std::move(failure));
}

namespace detail {
// Unlike StatusError, this never consults the client's last error; an empty text leaves the
// status's generic wording as the message.
Error OwnError(natsStatus status, int code, std::string text) {
  auto failure = std::make_shared<Failure>();
  failure->status = status;
  failure->code = code;
  failure->text = std::move(text);
  std::string message = failure->text.empty() ? std::string(natsStatus_GetText(status)) : failure->text;
  return Error(std::move(message)).WithPayload(std::move(failure));
}
}  // namespace detail

const Failure* FailureOf(const Error& err) { return err.Find<Failure>(); }

namespace {
bool hasStatus(const Error& err, natsStatus status) {
  const Failure* f = FailureOf(err);
  return f != nullptr && f->status == status;
}
}  // namespace

bool IsNotFound(const Error& err) {
  const Failure* f = FailureOf(err);
  if (f == nullptr) return false;
  return f->status == NATS_NOT_FOUND || f->code == JSStreamNotFoundErr || f->code == JSConsumerNotFoundErr ||
         f->code == JSNoMessageFoundErr;
}

// KeyValue::Get falls back to the client's own read on this answer.
bool IsNoResponders(const Error& err) { return hasStatus(err, NATS_NO_RESPONDERS); }

// KeyValue::Create relies on this to look for a delete marker it may write over.
bool IsWrongLastSequence(const Error& err) {
  const Failure* f = FailureOf(err);
  if (f == nullptr) return false;
  // The key-value calls of the client report the server's refusal only in
  // their text; a plain publish with an expectation gives the code.
  return f->code == JSStreamWrongLastSequenceErr ||
         (f->status == NATS_ERR && f->text.find("wrong last sequence") != std::string::npos);
}

bool IsTimeout(const Error& err) { return hasStatus(err, NATS_TIMEOUT); }

bool IsClosed(const Error& err) { return hasStatus(err, NATS_CONNECTION_CLOSED); }

bool IsNotPermitted(const Error& err) { return hasStatus(err, NATS_NOT_PERMITTED); }

bool IsTLSFailure(const Error& err) { return hasStatus(err, NATS_SSL_ERROR); }

bool IsRefusedByClient(const Error& err) {
  const Failure* f = FailureOf(err);
  if (f == nullptr) return false;
  switch (f->status) {
    case NATS_INVALID_SUBSCRIPTION:
    case NATS_INVALID_ARG:
    case NATS_ILLEGAL_STATE:
    case NATS_NO_MEMORY:
    case NATS_INSUFFICIENT_BUFFER:
    // A closed connection thus satisfies both this and IsClosed.
    case NATS_CONNECTION_CLOSED: return true;
    default: return false;
  }
}

Error NotPermitted() { return detail::OwnError(NATS_NOT_PERMITTED); }

}  // namespace vorl::platform::bus
