// Well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF), one sequence at a time: the one rule behind every UTF-8 check of
// the program.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvo_platform {

// The length of the well-formed sequence that starts at byte `i` of `text`
// (1 for ASCII), or 0 when the bytes there are ill-formed or cut off.
// Expects i < text.size().
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

}  // namespace orvo_platform
