// The pictographs the window draws in colour, and the text conversion every
// drawn string goes through.
//
// The toolkit is built with 16-bit glyph codes, so pictographs above U+FFFF
// (🔄 💰 🚀 ...) cannot reach it as they are. Each of those in the table gets a
// private-use code from U+E000 up, and `display_text` swaps them in before a
// string is drawn. Pictographs below U+10000 (✅ ❌ ⚠ ⛏ ...) keep their own code.
// A pictograph missing from the table draws as a blank or a replacement box:
// add every new one to the table in pictographs.cpp.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvochain_fullnode_wallet::gui {

// Every pictograph the window's texts use, ascending by code point.
[[nodiscard]] std::span<const char32_t> pictograph_table();

// Whether `code_point` lies in the blocks that hold pictographs (the colour
// font's territory); such a code point in a drawn text belongs in the table.
[[nodiscard]] bool in_pictograph_blocks(char32_t code_point);

// The 16-bit glyph code the toolkit draws `code_point` with: the code point
// itself up to U+FFFF, the private-use code of a table pictograph above it, and
// nothing for any other code point above U+FFFF.
[[nodiscard]] std::optional<char16_t> glyph_code(char32_t code_point);

// `utf8` with every table pictograph above U+FFFF replaced by the UTF-8 form of
// its private-use code; all other bytes, malformed ones included, are copied
// unchanged. Call it on every string before handing it to the toolkit.
[[nodiscard]] std::string display_text(std::string_view utf8);

}  // namespace orvochain_fullnode_wallet::gui
