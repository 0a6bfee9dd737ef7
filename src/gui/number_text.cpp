/*
 * Turns typed whole-number text into a 64-bit value: trim it, drop one leading "+", parse the rest
 * as a 128-bit decimal, then check the range.
 */
#include "gui/number_text.hpp"

#include <limits>

#include "core/amount.hpp"
#include "core/unicode_text.hpp"

namespace orvochain_fullnode_wallet::gui {

std::optional<std::uint64_t> parse_whole_u64(std::string_view text) {
  text = orvochain_core::trim_white_space(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  const auto value = orvochain_core::parse_decimal_u128(text);  // digits only, at least one
  // A value between 2^64 and the 128-bit limit parses but is refused here.
  if (!value || *value > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

}  // namespace orvochain_fullnode_wallet::gui
