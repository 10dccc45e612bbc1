// A hook into the TLS contexts that a client library makes for itself.
//
// The bus client makes its TLS context inside one of its own calls and
// offers no way to adjust it. This library defines the process's
// SSL_CTX_new (the TLS library's own is called from it), so a caller can arm
// a setup function around that one client call: the context made on the same
// task while it is armed passes through the setup, every other context is
// left exactly as the TLS library makes it. A context the setup could not
// finish is not given out at all, so the client call fails rather than use
// a context that lacks what the caller asked for.
#pragma once

#include <functional>

using SSL_CTX = struct ssl_ctx_st;

namespace vorl::platform::tlshook {

// Sets up a fresh context; false when it could not.
using Setup = std::function<bool(SSL_CTX* ctx)>;

// Runs `make` with `setup` armed for the contexts made on this task, and
// tells whether one was made and set up while it was armed.
bool WithContextSetup(const Setup& setup, const std::function<void()>& make);

}  // namespace vorl::platform::tlshook
