// Colour pictographs from a colour bitmap font (one fixed strike, such as Noto
// Color Emoji's 136×128), read with FreeType and shrunk to text height.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace orvochain_fullnode_wallet::gui::detail {

// Pixels row by row, each 0xAABBGGRR (red in the lowest byte, the toolkit's
// texture layout).
struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

class ColorGlyphFont {
 public:
  // Opens the font file; an error when it is missing or holds no colour strike.
  [[nodiscard]] static std::expected<ColorGlyphFont, std::string> open(const std::string& path);

  ColorGlyphFont(ColorGlyphFont&&) noexcept;
  ColorGlyphFont& operator=(ColorGlyphFont&&) noexcept;
  ~ColorGlyphFont();

  // The glyph of `code_point` at the strike's size, premultiplied alpha; an
  // error when the font has no glyph for it.
  [[nodiscard]] std::expected<Pixmap, std::string> load(char32_t code_point);

 private:
  struct Handles;
  explicit ColorGlyphFont(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

// `premultiplied` scaled to `height` pixels (width in proportion, at least one
// pixel) by averaging the source area each pixel covers, returned with straight
// alpha as the toolkit's blending expects.
[[nodiscard]] Pixmap shrink_to_height(const Pixmap& premultiplied, int height);

}  // namespace orvochain_fullnode_wallet::gui::detail
