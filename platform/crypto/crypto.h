// SHA-256 digests, hexadecimal text, and ids from the cryptographic random
// source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorl::platform::crypto {

// The 32 raw bytes of the SHA-256 sum of `bytes`.
std::string Sha256(std::string_view bytes);
// The SHA-256 sum as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
// Two lower-case hexadecimal digits per byte.
std::string HexLower(std::string_view bytes);

// `n` bytes from the cryptographic random source.
Result<std::string> RandomBytes(size_t n);

// A random version-4 UUID: "xxxxxxxx-xxxx-4xxx-Yxxx-xxxxxxxxxxxx" in lower
// case, Y one of 8, 9, a, b.
Result<std::string> NewUUIDv4();
// The UUID text of 16 random bytes, with the version and variant bits set.
std::string FormatUUIDv4(std::array<uint8_t, 16> bytes);

}  // namespace vorl::platform::crypto
