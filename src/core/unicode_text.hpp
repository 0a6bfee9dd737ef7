// Small Unicode rules for texts from requests, files and contract storage:
// UTF-8 validity and trimming of Unicode white space.
#pragma once

#include <string_view>

namespace orvochain_core {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Removes leading and trailing characters with the Unicode White_Space property.
// Expects valid UTF-8 (ill-formed bytes are never treated as white space).
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// True when the text is empty or made only of Unicode white space.
[[nodiscard]] inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace orvochain_core
