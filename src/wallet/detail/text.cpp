/*
 * Checks UTF-8, trims Unicode white space and quotes text for log lines. The first two walk the
 * text through decode_at, which rejects overlong forms, surrogates and code points above U+10FFFF.
 * quoted works byte by byte.
 */
#include "wallet/detail/text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

namespace orvochain_fullnode_wallet::wallet_manager::detail {
namespace {

struct Decoded {
  char32_t code;
  std::size_t length;
};

// Decodes the character starting at `i`; empty when the bytes there are not UTF-8.
std::optional<Decoded> decode_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t len;
  char32_t code;
  char32_t min;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2, code = b0 & 0x1f, min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    len = 3, code = b0 & 0x0f, min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is not UTF-8.
  if (s.size() - i < len) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xc0) != 0x80) return std::nullopt;
    code = (code << 6) | (b & 0x3f);
  }
  // The min bound rejects overlong forms the lead range lets through: E0 80 80 decodes to 0, which
  // is below 0x800.
  if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return std::nullopt;
  return Decoded{code, len};
}

// The code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

}  // namespace

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto d = decode_at(text, i);
    if (!d) return false;
    i += d->length;
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto d = decode_at(text, begin);
    // Trimming stops at the first byte that is not white space or not UTF-8, so invalid bytes are
    // kept.
    if (!d || !is_white_space(d->code)) break;
    begin += d->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the first byte of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
    // The character found by stepping back must decode to exactly the bytes up to end; otherwise
    // trimming stops. A lone trailing 0xA0 after 'x' steps back to 'x', whose length does not
    // reach end, so it is kept.
    auto d = decode_at(text, start);
    if (!d || start + d->length != end || !is_white_space(d->code)) break;
    end = start;
  }
  // begin never passes end, so text made only of white space gives an empty view.
  return text.substr(begin, end - begin);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace orvochain_fullnode_wallet::wallet_manager::detail
