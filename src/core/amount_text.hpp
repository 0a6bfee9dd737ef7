// Amounts typed by a person in ORVO ("1.5"), read exactly into base units
// (1 ORVO = 10^18 units), never through floating point.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/amount.hpp"

namespace orvochain_core {

enum class AmountTextErrc {
  not_a_number,     // empty, signs, exponents, "inf", "nan", separators, other characters
  too_many_decimals,  // more than 18 digits after the point
  too_large,        // above the 128-bit range of base units
  zero,             // reads as nothing to send
};

struct AmountTextError {
  AmountTextErrc kind;
  std::string message;
};

inline constexpr std::size_t kOrvoDecimals = 18;

// Decimal digits with an optional point and up to 18 fraction digits ("2",
// "1.5", "0.000000000000000001", ".5", "5."); white space around the text is
// ignored. Everything else is refused, and so is an amount of 0.
[[nodiscard]] std::expected<u128, AmountTextError> parse_orvo_amount(std::string_view text);

// Base units as ORVO, exactly, without trailing zeros: "1.5", "100",
// "0.000000000000000001". parse_orvo_amount reads it back to the same units.
[[nodiscard]] std::string format_orvo_amount(u128 units);
// Base units as ORVO with exactly `decimals` places (at most 18), rounded half
// up: 1.5 ORVO with 4 places is "1.5000", 123,456,789 units "0.0000".
[[nodiscard]] std::string format_orvo_fixed(u128 units, std::size_t decimals);

}  // namespace orvochain_core
