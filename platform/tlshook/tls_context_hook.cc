#include "platform/tlshook/tls_context_hook.h"

#include <dlfcn.h>

#include <openssl/ssl.h>

namespace vorl::platform::tlshook {

namespace {
// The setup the next context made on this task goes through.
thread_local const Setup* armed = nullptr;
thread_local bool armedUsed = false;
}  // namespace

bool WithContextSetup(const Setup& setup, const std::function<void()>& make) {
  armed = &setup;
  armedUsed = false;
  make();
  bool used = armedUsed;
  armed = nullptr;
  return used;
}

}  // namespace vorl::platform::tlshook

// Every TLS context of the process passes through here; only one made
// while a setup is armed on this task is changed, and it is given out only
// when the setup succeeded.
extern "C" SSL_CTX* SSL_CTX_new(const SSL_METHOD* method) {
  using CtxNew = SSL_CTX* (*)(const SSL_METHOD*);
  using namespace vorl::platform::tlshook;
  static const CtxNew real = reinterpret_cast<CtxNew>(dlsym(RTLD_NEXT, "SSL_CTX_new"));
  if (real == nullptr || real == &SSL_CTX_new) return nullptr;
  SSL_CTX* ctx = real(method);
  if (ctx == nullptr || armed == nullptr) return ctx;
  if (!(*armed)(ctx)) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  armedUsed = true;
  return ctx;
}
