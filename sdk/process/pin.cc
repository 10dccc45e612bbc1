#include "sdk/process/pin.h"

#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/crypto/crypto.h"
#include "platform/fmt/fmt.h"
#include "platform/tlshook/tls_context_hook.h"

namespace vorl::sdk::process {

namespace fmt = vorl::platform::fmt;

struct TLSConfig::State {
  std::string fingerprint;
  std::mutex mu;
  std::optional<Error> refusal;
};

namespace {

// The first n code points of s.
std::string firstChars(std::string_view s, size_t n) {
  size_t at = 0;
  for (size_t i = 0; i < n && at < s.size(); i++) at += fmt::DecodeRune(s, at).width;
  return std::string(s.substr(0, at));
}

Status checkLeaf(const std::string& want, const std::optional<std::string>& der) {
  if (!der) return Fail("the bus presented no certificate");
  std::string got = "sha256:" + platform::crypto::Sha256Hex(*der);
  if (got == want) return Ok();
  return Fail(fmt::Sprintf("the bus presented a certificate this vorl does not know (%s…), expected %s…",
                           firstChars(got, 23), firstChars(want, 23)));
}

// Replaces OpenSSL's verification of the chain (and with it the host-name
// and date checks) for a pinned context.
int pinCheck(X509_STORE_CTX* x, void* arg) {
  auto* state = static_cast<TLSConfig::State*>(arg);
  std::optional<std::string> der;
  if (X509* leaf = X509_STORE_CTX_get0_cert(x)) {
    unsigned char* buf = nullptr;
    int n = i2d_X509(leaf, &buf);
    if (n > 0) der.emplace(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    OPENSSL_free(buf);
  }
  Status st = checkLeaf(state->fingerprint, der);
  std::lock_guard lock(state->mu);
  if (st) {
    state->refusal.reset();
    return 1;
  }
  state->refusal = st.error();
  X509_STORE_CTX_set_error(x, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

// A context keeps its pin's state alive as its extra data.
void freePin(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<std::shared_ptr<TLSConfig::State>*>(ptr);
}

int pinIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freePin);
  return index;
}

// Puts the pin into a context the client makes: TLS 1.2 at the oldest, and
// the pin check in place of the chain and host-name verification. The
// context keeps the pin's state alive.
bool installPin(SSL_CTX* ctx, const std::shared_ptr<TLSConfig::State>& state) {
  auto* keep = new std::shared_ptr<TLSConfig::State>(state);
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 || SSL_CTX_set_ex_data(ctx, pinIndex(), keep) != 1) {
    delete keep;
    return false;
  }
  SSL_CTX_set_cert_verify_callback(ctx, pinCheck, state.get());
  return true;
}

}  // namespace

const std::string& TLSConfig::Fingerprint() const { return s_->fingerprint; }

Status TLSConfig::Check(const std::optional<std::string>& leafDer) const { return checkLeaf(s_->fingerprint, leafDer); }

std::optional<Error> TLSConfig::Refusal() const {
  std::lock_guard lock(s_->mu);
  return s_->refusal;
}

Error TLSConfig::Explain(const Error& err) const {
  const platform::bus::Failure* f = platform::bus::FailureOf(err);
  if (f == nullptr || !platform::bus::IsTLSFailure(err)) return err;
  auto why = Refusal();
  if (!why) return err;
  return why->WithPayload(std::make_shared<platform::bus::Failure>(*f));
}

Status TLSConfig::Apply(platform::bus::Options& opts) const {
  if (Status st = opts.Err(); !st) return st;
  (void)pinIndex();
  auto state = s_;
  bool used = platform::tlshook::WithContextSetup([&](SSL_CTX* ctx) { return installPin(ctx, state); },
                                                  [&] { opts.Secure(true); });
  if (Status st = opts.Err(); !st) return st;
  if (!used) return Fail("the bus's certificate pin could not be put into the client's TLS context");
  return Ok();
}

TLSConfig PinnedToFingerprint(std::string fingerprint) {
  TLSConfig c;
  c.s_ = std::make_shared<TLSConfig::State>();
  c.s_->fingerprint = std::move(fingerprint);
  return c;
}

}  // namespace vorl::sdk::process
