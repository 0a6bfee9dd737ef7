// The amount type and its checked arithmetic. Amounts count the smallest unit
// (1 ORVO = 10^18 units) and are never held in floating point.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvochain_core {

using u128 = unsigned __int128;

inline constexpr u128 kU128Max = ~static_cast<u128>(0);
inline constexpr u128 kUnitsPerOrvo = 1'000'000'000'000'000'000ULL;

[[nodiscard]] constexpr std::optional<u128> checked_add(u128 a, u128 b) {
  u128 r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}
[[nodiscard]] constexpr std::optional<u128> checked_sub(u128 a, u128 b) {
  if (b > a) return std::nullopt;
  return a - b;
}
[[nodiscard]] constexpr std::optional<u128> checked_mul(u128 a, u128 b) {
  u128 r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}
[[nodiscard]] constexpr u128 saturating_add(u128 a, u128 b) {
  u128 r;
  return __builtin_add_overflow(a, b, &r) ? kU128Max : r;
}

// Exact decimal text, as in JSON and logs.
[[nodiscard]] std::string to_decimal(u128 v);
// Plain decimal digits only (no sign, no blanks); empty on anything else or overflow.
[[nodiscard]] std::optional<u128> parse_decimal_u128(std::string_view text);

}  // namespace orvochain_core
