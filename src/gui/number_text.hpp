// Whole numbers typed in the window (a gas limit, a token id, a max supply).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvochain_fullnode_wallet::gui {

// ASCII digits after at most one leading "+", white space around the text
// ignored, within the unsigned 64-bit range; empty for anything else (an empty
// text, a minus sign, a point, an exponent, a value past 2^64 - 1).
[[nodiscard]] std::optional<std::uint64_t> parse_whole_u64(std::string_view text);

}  // namespace orvochain_fullnode_wallet::gui
