// Lowercase hex text of byte strings and its reverse.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvochain_crypto {

[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);
// Digits 0-9, a-f and A-F in pairs; no prefix, no blanks. Empty text gives no bytes.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace orvochain_crypto
