// Finding the next of two bytes in a text: sixteen bytes a step where the
// machine compares them at once, one at a time elsewhere. Both ways give
// the same answer on every text.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorl::platform::text {

// The place of the first byte at or after from that is a or b, or the
// text's size when there is none (from past the end included).
size_t FindEitherByte(std::string_view text, size_t from, char a, char b);

// The same, one byte at a time on every machine: the way FindEitherByte
// takes where the machine has no wide compare, and the one it must agree
// with.
size_t FindEitherByteByteWise(std::string_view text, size_t from, char a, char b);

}  // namespace vorl::platform::text
