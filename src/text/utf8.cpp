/*
 * Classifies lead bytes and measures one well-formed or ill-formed sequence at a time. Both length
 * functions start from utf8_lead's length and second-byte bounds.
 */
#include "text/utf8.hpp"

namespace orvo_text {

Utf8Lead utf8_lead(unsigned char byte) {
  if (byte < 0x80) return {1};
  if (byte >= 0xC2 && byte <= 0xDF) return {2};
  if (byte == 0xE0) return {3, 0xA0};        // no overlong forms
  if (byte == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (byte >= 0xE1 && byte <= 0xEF) return {3};
  if (byte == 0xF0) return {4, 0x90};
  if (byte == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  if (byte >= 0xF1 && byte <= 0xF3) return {4};
  return {};
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(text[i]));
  // A sequence that runs past the end of the text counts as ill-formed: E2 82 as the last two
  // bytes gives 0.
  if (lead.length == 0 || text.size() - i < lead.length) return 0;
  if (lead.length == 1) return 1;
  const auto second = static_cast<unsigned char>(text[i + 1]);
  if (second < lead.low || second > lead.high) return 0;
  for (std::size_t k = 2; k < lead.length; ++k) {
    if (!is_utf8_continuation(static_cast<unsigned char>(text[i + k]))) return 0;
  }
  return lead.length;
}

std::size_t utf8_ill_formed_length(std::string_view text, std::size_t i) {
  const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(text[i]));
  // A byte that starts no sequence, an ASCII byte, or a lead in the last position stands alone, so
  // one U+FFFD replaces one byte.
  if (lead.length < 2 || i + 1 >= text.size()) return 1;
  const auto second = static_cast<unsigned char>(text[i + 1]);
  if (second < lead.low || second > lead.high) return 1;
  // Counts the lead, the in-range second byte and the continuation bytes after it: F0 90 80 41
  // gives 3, so 41 is read on its own.
  std::size_t length = 2;
  while (length < lead.length && i + length < text.size() &&
         is_utf8_continuation(static_cast<unsigned char>(text[i + length]))) {
    ++length;
  }
  return length;
}

}  // namespace orvo_text
