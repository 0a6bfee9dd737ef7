/*
 * Reads ORVO amounts typed as decimal text into exact base units, and writes base units back as
 * ORVO text, either without trailing zeros or with a fixed count of rounded places. Parsing splits
 * at the first point, scales the whole part by 10^18 and adds the fraction padded to 18 digits,
 * checking every step that could overflow.
 */
#include "core/amount_text.hpp"

#include <algorithm>

#include "core/unicode_text.hpp"

namespace orvochain_core {
namespace {

std::unexpected<AmountTextError> refuse(AmountTextErrc kind, std::string message) {
  return std::unexpected(AmountTextError{kind, std::move(message)});
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::expected<u128, AmountTextError> parse_orvo_amount(std::string_view text) {
  // White space is trimmed only from valid UTF-8; other text is kept whole, so any stray byte
  // fails the digit check.
  const std::string_view t = is_valid_utf8(text) ? trim_white_space(text) : text;
  const std::size_t point = t.find('.');
  const std::string_view whole = t.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : t.substr(point + 1);
  // A lone point, or a second point left inside the fraction, is refused here; ".5" and "5." pass.
  if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction)) {
    return refuse(AmountTextErrc::not_a_number, "not a decimal number");
  }
  if (fraction.size() > kOrvoDecimals) {
    return refuse(AmountTextErrc::too_many_decimals, "more than 18 decimal places");
  }
  u128 units = 0;
  for (char c : whole) {
    auto next = checked_mul(units, 10);
    if (next) next = checked_add(*next, static_cast<u128>(c - '0'));
    if (!next) return refuse(AmountTextErrc::too_large, "amount too large");
    units = *next;
  }
  auto scaled = checked_mul(units, kUnitsPerOrvo);
  if (!scaled) return refuse(AmountTextErrc::too_large, "amount too large");
  u128 fraction_units = 0;
  // Pads the fraction to 18 places: ".5" gives 500000000000000000 units; it stays below 10^18, so
  // it cannot overflow.
  for (std::size_t i = 0; i < kOrvoDecimals; ++i) {
    fraction_units = fraction_units * 10 + (i < fraction.size() ? static_cast<u128>(fraction[i] - '0') : 0);
  }
  auto total = checked_add(*scaled, fraction_units);
  if (!total) return refuse(AmountTextErrc::too_large, "amount too large");
  if (*total == 0) return refuse(AmountTextErrc::zero, "amount must be greater than 0");
  return *total;
}

std::string format_orvo_amount(u128 units) {
  std::string fraction = to_decimal(units % kUnitsPerOrvo);
  // Left-padding to 18 digits makes 1 unit "0.000000000000000001", not "0.1".
  fraction.insert(0, kOrvoDecimals - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string out = to_decimal(units / kUnitsPerOrvo);
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

std::string format_orvo_fixed(u128 units, std::size_t decimals) {
  decimals = std::min(decimals, kOrvoDecimals);
  u128 step = 1;  // base units per last shown place
  for (std::size_t i = decimals; i < kOrvoDecimals; ++i) step *= 10;
  // Dividing first keeps the rounding from overflowing near the top of the range.
  u128 places = units / step;
  // With 4 places, step is 10^14: 1.23455 ORVO leaves 5·10^13 units past the last place, so 12345
  // rounds to 12346, giving "1.2346".
  if (step > 1 && units % step >= step / 2) ++places;
  u128 scale = 1;
  for (std::size_t i = 0; i < decimals; ++i) scale *= 10;
  std::string out = to_decimal(places / scale);
  if (decimals > 0) {
    std::string fraction = to_decimal(places % scale);
    out += "." + std::string(decimals - fraction.size(), '0') + fraction;
  }
  return out;
}

}  // namespace orvochain_core
