// Failed client calls as errors. Every error of this layer carries a
// Failure: the client's status, the JetStream error code and the client's
// own text, so a caller can tell "not found", "no responders", a lost
// compare-and-set and a time-out from other failures.
#pragma once

#include <string>

#include "platform/errors/errors.h"

namespace vorl::platform::bus {

struct Failure final : errors::Payload {
  // The client's status code (its natsStatus), 0 for none.
  int status = 0;
  // The JetStream error code, 0 when the server gave none.
  int code = 0;
  // The client's last-error text for this failure, without the source
  // location the client puts in front; empty when it kept none.
  std::string text;
};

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
// The secure connection could not be made (its handshake failed).
bool IsTLSFailure(const Error& err);
// The client refused the call itself, so nothing was sent: the connection
// or subscription is closed or invalid, or the call was not well formed.
bool IsRefusedByClient(const Error& err);

// The client's own error for an action the server refused this account.
Error NotPermitted();

}  // namespace vorl::platform::bus
