/*
 * Converts u128 amounts to and from plain decimal text; parsing accepts only digits and refuses
 * values past 128 bits.
 */
#include "core/amount.hpp"

#include <algorithm>

namespace orvochain_core {

std::string to_decimal(u128 v) {
  if (v == 0) return "0";
  // 40 bytes holds the 39 digits of the largest u128.
  char buf[40];
  int n = 0;
  while (v != 0) {
    // Digits come out lowest first, hence the reverse below.
    buf[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  std::string out(buf, buf + n);
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<u128> parse_decimal_u128(std::string_view text) {
  if (text.empty()) return std::nullopt;
  u128 v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto times_ten = checked_mul(v, 10);
    if (!times_ten) return std::nullopt;
    auto next = checked_add(*times_ten, static_cast<u128>(c - '0'));
    if (!next) return std::nullopt;
    v = *next;
  }
  return v;
}

}  // namespace orvochain_core
