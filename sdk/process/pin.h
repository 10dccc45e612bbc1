// The bus's TLS certificate pinned to a SHA-256 fingerprint.
//
// The client library offers no certificate check of its own, so the pin is
// put into the TLS context the client makes: while Apply turns TLS on, this
// file's SSL_CTX_new (which the client calls on that same task) sets TLS 1.2
// as the oldest version and replaces the whole chain and host-name
// verification with the pin check. Every handshake of the connection,
// reconnects included, uses that context. A context made at any other time
// is left as the TLS library makes it. Apply fails when its context was not
// armed, so a pinned account never connects unpinned.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/bus/conn.h"
#include "platform/errors/errors.h"

namespace vorl::sdk::process {

class TLSConfig {
 public:
  const std::string& Fingerprint() const;

  // Turns TLS on in opts with this pin.
  Status Apply(platform::bus::Options& opts) const;

  // The pin check of the leaf certificate the server presented (its DER
  // bytes), or of none.
  Status Check(const std::optional<std::string>& leafDer) const;

  // Why the pin refused the latest handshake that it refused, until one
  // passes.
  std::optional<Error> Refusal() const;
  // The error a failed connect should report: the client sees a refused
  // handshake only as a TLS error, so when that is the failure and the pin
  // refused, the pin's reason (keeping the client's status); else err.
  Error Explain(const Error& err) const;

  struct State;

 private:
  friend TLSConfig PinnedToFingerprint(std::string fingerprint);
  std::shared_ptr<State> s_;
};

// TLS 1.2 or newer, no chain or host-name verification, and the server's
// leaf certificate accepted only when "sha256:" and the lower-case hex of
// its SHA-256 equals fingerprint byte for byte.
TLSConfig PinnedToFingerprint(std::string fingerprint);

}  // namespace vorl::sdk::process
