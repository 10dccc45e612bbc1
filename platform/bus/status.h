// Failed client calls as errors. Every error of this layer carries a
// Failure: the client's status, the JetStream error code and the client's
// own text, so a caller can tell "not found", "no responders", a lost
// compare-and-set and a time-out from other failures.
#pragma once

#include <nats/nats.h>

#include <string>

#include "platform/errors/errors.h"

namespace vorl::platform::bus {

struct Failure final : errors::Payload {
  natsStatus status = NATS_OK;
  // The JetStream error code, 0 when the server gave none.
  int code = 0;
  // The client's last-error text for this failure, without the source
  // location the client puts in front; empty when it kept none.
  std::string text;
};

// The error of a call that gave `status`: its text is the client's
// last-error text when that belongs to this failure (same status), else the
// status's own text. Call it on the task that made the call, right after
// it: the client keeps its last error per task.
Error StatusError(natsStatus status, jsErrCode code = jsErrCode(0));

// The Failure along err's chain, or nullptr.
const Failure* FailureOf(const Error& err);

// A missing key, bucket, stream, consumer or message.
bool IsNotFound(const Error& err);
// A request that no subscriber took.
bool IsNoResponders(const Error& err);
// A write refused because the subject's last sequence (a key's revision)
// was not the expected one: the lost race of a create or an update.
bool IsWrongLastSequence(const Error& err);
// The client gave up waiting.
bool IsTimeout(const Error& err);
// The connection was closed.
bool IsClosed(const Error& err);
// The server refused an action of this account.
bool IsNotPermitted(const Error& err);

}  // namespace vorl::platform::bus
