// Base58 text with the Bitcoin alphabet (leading zero bytes become "1").
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace orvochain_fullnode_wallet::detail {

[[nodiscard]] std::string base58_encode(std::span<const std::uint8_t> bytes);

}  // namespace orvochain_fullnode_wallet::detail
