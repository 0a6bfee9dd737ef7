// Small Unicode rules for texts from requests, files and contract storage:
// UTF-8 validity, trimming of Unicode white space, and cutting texts on
// code-point boundaries.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvochain_core {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Removes leading and trailing characters with the Unicode White_Space property.
// Expects valid UTF-8 (ill-formed bytes are never treated as white space).
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// True when the text is empty or made only of Unicode white space.
[[nodiscard]] inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// Cutting on code points, never inside one; an ill-formed byte counts as one
// code point of its own.
[[nodiscard]] std::size_t code_point_count(std::string_view text);
// The first (last) `n` code points, or the whole text when it has fewer.
[[nodiscard]] std::string_view first_code_points(std::string_view text, std::size_t n);
[[nodiscard]] std::string_view last_code_points(std::string_view text, std::size_t n);

}  // namespace orvochain_core
