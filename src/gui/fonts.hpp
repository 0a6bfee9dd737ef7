// The window's fonts: DejaVu for text, with the colour pictographs of the table
// (pictographs.hpp) added to every size, so a label like "✅ Done" draws its
// pictograph in colour whatever style it is set in.
#pragma once

#include <expected>
#include <string>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace orvochain_fullnode_wallet::gui {

// The text styles the window draws with. `body` is the default font.
enum class TextStyle { body, heading, strong, monospace, large };

struct FontFiles {
  std::string sans;
  std::string sans_bold;
  std::string mono;
  std::string pictographs;  // a colour bitmap font (CBDT), one strike

  // Debian's fonts-dejavu-core and fonts-noto-color-emoji.
  [[nodiscard]] static FontFiles system();
};

// Adds the fonts of every style to `atlas` (which must be empty), builds it and
// fills in the pictographs' pixels. A missing or unusable file is not fatal:
// the text falls back to the toolkit's built-in font, and a missing colour font
// leaves the pictographs out. Each such fallback appends a line to the returned
// warnings. The error is for an atlas that cannot be built at all.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> load_fonts(ImFontAtlas& atlas,
                                                                              const FontFiles& files);

// The current context's font for `style`; the default font when `load_fonts`
// did not add that style.
[[nodiscard]] ImFont* font(TextStyle style);

}  // namespace orvochain_fullnode_wallet::gui
