/*
 * Wraps OpenSSL's digest and random calls for hashing, hexadecimal text and version-4 UUIDs. Sums
 * and UUIDs both become text through appendHex. A failed digest ends the process, while a failed
 * random draw comes back as an error in the Result for the caller to handle.
 */
#include "platform/crypto/crypto.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace vorl::platform::crypto {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 0xf];
  }
}

// Reads the oldest queued reason, then empties the queue, so that a later failure cannot report an
// entry left over from this one.
std::string openSslError() {
  unsigned long code = ERR_get_error();
  if (code == 0) return "no reason given";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

}  // namespace

std::string Sha256(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A one-shot digest of memory fails only when the library itself is
  // broken; there is no sound sum to go on with.
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1 || len != 32) {
    std::fprintf(stderr, "crypto: SHA-256 failed: %s\n", openSslError().c_str());
    std::abort();
  }
  return std::string(reinterpret_cast<const char*>(md), len);
}

std::string Sha256Hex(std::string_view bytes) { return HexLower(Sha256(bytes)); }

std::string HexLower(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  appendHex(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return out;
}

Result<std::string> RandomBytes(size_t n) {
  // RAND_bytes takes its count as an int, so a larger size_t has to be turned away before the cast
  // below.
  if (n > INT_MAX) return Fail("crypto: too many random bytes asked for");
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return Fail("crypto: the random source failed: " + openSslError());
  }
  return out;
}

Result<std::string> NewUUIDv4() {
  std::array<uint8_t, 16> bytes;
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return Fail("crypto: the random source failed: " + openSslError());
  }
  return FormatUUIDv4(bytes);
}

std::string FormatUUIDv4(std::array<uint8_t, 16> bytes) {
  // Each mask keeps the random low bits and forces the high ones: 0xff becomes 0x4f here and 0xbf
  // on the next line.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // variant 10
  std::string out;
  out.reserve(36);
  size_t at = 0;
  // The groups add up to the 16 input bytes; 32 digits and four hyphens fill the 36 reserved
  // characters.
  for (size_t group : {4, 2, 2, 2, 6}) {
    if (at > 0) out += '-';
    appendHex(out, bytes.data() + at, group);
    at += group;
  }
  return out;
}

}  // namespace vorl::platform::crypto
