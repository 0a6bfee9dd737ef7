/*
 * Counts the leading zero bits of a hash text, decoding it one byte at a time and refusing any
 * text that is not hex.
 */
#include "core/hash_rules.hpp"

#include <bit>

namespace orvochain_core {

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::uint64_t> leading_zero_bits(std::string_view hash_text) {
  // An odd length leaves a digit without its pair.
  if (hash_text.size() % 2 != 0) return std::nullopt;
  // The whole text must decode, even past the first non-zero byte.
  std::uint64_t count = 0;
  bool counting = true;
  for (std::size_t i = 0; i < hash_text.size(); i += 2) {
    const int hi = hex_value(hash_text[i]);
    const int lo = hex_value(hash_text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    if (!counting) continue;
    const auto byte = static_cast<std::uint8_t>(hi * 16 + lo);
    if (byte == 0) {
      count += 8;
    } else {
      // Example: the text "001f" counts 8 for the zero byte, then 3 for 0x1f (00011111), giving
      // 11; counting stops there.
      count += static_cast<std::uint64_t>(std::countl_zero(byte));
      counting = false;
    }
  }
  return count;
}

}  // namespace orvochain_core
