// Well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF), one sequence at a time: the one rule behind every UTF-8 check of
// the program.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvo_text {

// What a byte starts: the length of its sequence (1 for ASCII) and the bounds
// of the sequence's second byte, which rule out overlong forms, surrogates and
// what lies above U+10FFFF; length 0 for a byte that starts no sequence (a
// continuation byte, C0, C1, F5-FF).
struct Utf8Lead {
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};
[[nodiscard]] Utf8Lead utf8_lead(unsigned char byte);

// Whether `byte` continues a sequence (10xxxxxx).
[[nodiscard]] constexpr bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence that starts at byte `i` of `text`
// (1 for ASCII), or 0 when the bytes there are ill-formed or cut off.
// Expects i < text.size().
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// Where no well-formed sequence starts at byte `i`: how many bytes one U+FFFD
// stands for there, the lead byte and the bytes after it that still fit its
// sequence, so that the byte that broke the sequence is read again on its own.
// At least 1. Expects i < text.size().
[[nodiscard]] std::size_t utf8_ill_formed_length(std::string_view text, std::size_t i);

}  // namespace orvo_text
