/*
 * Converts bytes to lowercase hex and parses hex back. from_hex checks the length first, then
 * reads digit pairs left to right, so the first bad digit found is the one reported, quoted by
 * quoted_char.
 */
#include "wallet/detail/hex.hpp"

#include <fmt/format.h>

namespace orvochain_fullnode_wallet::wallet_manager::detail {
namespace {

// The value of one hex digit of either case; -1 for any other byte, which from_hex reports as
// invalid.
int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte as a quoted character: printable characters as themselves (bytes from
// 0x80 up read as the Latin-1 character of that code, in UTF-8), the common
// escapes, and \u{..} for the rest.
std::string quoted_char(unsigned char c) {
  switch (c) {
    case '\0': return "'\\0'";
    case '\t': return "'\\t'";
    case '\r': return "'\\r'";
    case '\n': return "'\\n'";
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    default: break;
  }
  if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0xa0) || c == 0xad) return fmt::format("'\\u{{{:x}}}'", c);
  if (c < 0x80) return fmt::format("'{}'", static_cast<char>(c));
  // The two-byte UTF-8 form of the code point equal to the byte: 0xE9 gives C3 A9.
  const char utf8[2] = {static_cast<char>(0xc0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3f))};
  return fmt::format("'{}'", std::string_view(utf8, 2));
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> from_hex(std::string_view text) {
  // Fails before any digit is examined, so "zzz" reports the odd count, not the 'z'.
  if (text.size() % 2 != 0) return std::unexpected(std::string("Odd number of digits"));
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit_value(static_cast<unsigned char>(text[i]));
    if (hi < 0) return std::unexpected(fmt::format("Invalid character {} at position {}", quoted_char(text[i]), i));
    const int lo = digit_value(static_cast<unsigned char>(text[i + 1]));
    if (lo < 0) {
      return std::unexpected(fmt::format("Invalid character {} at position {}", quoted_char(text[i + 1]), i + 1));
    }
    // The first digit fills the high nibble: "a5" gives 0xA5.
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

}  // namespace orvochain_fullnode_wallet::wallet_manager::detail
