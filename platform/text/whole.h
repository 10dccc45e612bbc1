// Whole decimal numbers read from text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorl::platform::text {

// The whole number a text writes in decimal: an optional "+" or "-", then
// one or more ASCII digits and nothing else (no blanks, no point, no
// exponent), within the 64-bit signed range. Anything else is no number,
// a value beyond the range included, so the caller never sees it wrapped.
std::optional<int64_t> ParseWhole(std::string_view text);

}  // namespace vorl::platform::text
