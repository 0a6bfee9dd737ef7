/*
 * Walks UTF-8 text one sequence at a time with utf8_sequence_length, which returns 0 for
 * ill-formed bytes. Validity checking stops at the first such byte. Trimming and cutting step over
 * it as a single unit, so they never fail and never split a well-formed sequence.
 */
#include "core/unicode_text.hpp"

#include <cstddef>

#include "text/utf8.hpp"

namespace orvochain_core {
namespace {

// Code points with the Unicode White_Space property: tab through carriage return, space, NEL,
// no-break space, ogham space mark, U+2000 to U+200A, the line and paragraph separators, and the
// narrow, medium mathematical and ideographic spaces.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length of the well-formed sequence at `i`, or 0 when the bytes there are ill-formed.
using orvo_text::utf8_sequence_length;

// Decodes a sequence already measured as well formed: the lead byte keeps 5, 4 or 3 payload bits
// and each continuation byte adds 6, so C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
char32_t code_point(std::string_view s, std::size_t i, std::size_t len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (len == 1) return b0;
  char32_t c = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = utf8_sequence_length(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  // Forward pass: remember where the first and the last non-space characters are.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = utf8_sequence_length(text, i);
    const bool space = len != 0 && is_white_space(code_point(text, i, len));
    // An ill-formed byte counts as a one-byte non-space character, so trimming keeps it.
    if (len == 0) len = 1;
    if (!space) {
      if (begin == text.size()) begin = i;
      end = i + len;
    }
    i += len;
  }
  if (begin == text.size()) return text.substr(text.size());
  return text.substr(begin, end - begin);
}

namespace {

// Byte length of the code point at `i`; an ill-formed byte stands alone.
std::size_t step_at(std::string_view s, std::size_t i) {
  const std::size_t len = utf8_sequence_length(s, i);
  return len == 0 ? 1 : len;
}

}  // namespace

std::size_t code_point_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += step_at(text, i)) ++n;
  return n;
}

std::string_view first_code_points(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) i += step_at(text, i);
  return text.substr(0, i);
}

std::string_view last_code_points(std::string_view text, std::size_t n) {
  const std::size_t count = code_point_count(text);
  if (count <= n) return text;
  // Skips the first count - n code points: "aéb" with n = 2 skips "a" and returns "éb".
  return text.substr(first_code_points(text, count - n).size());
}

}  // namespace orvochain_core
