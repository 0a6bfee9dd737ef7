// Hex text of the wallet store's fields (salts, protected keys, private keys).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvochain_fullnode_wallet::wallet_manager::detail {

// Lowercase hex, two digits per byte.
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);

// Digits of either case and nothing else (no "0x", no blanks). Errors:
// "Odd number of digits", checked first, or "Invalid character 'c' at position i"
// for the first offending byte, shown as the character of that byte value with the
// usual escapes, and its zero-based index.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> from_hex(std::string_view text);

}  // namespace orvochain_fullnode_wallet::wallet_manager::detail
