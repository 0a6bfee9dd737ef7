/*
 * Opens a colour bitmap font with FreeType and copies a glyph's BGRA bitmap into a Pixmap in the
 * toolkit's byte order. A separate function shrinks such a pixmap to a target height by area
 * averaging. The FreeType library and face live in a Handles object held by a unique_ptr, so the
 * font moves cheaply and the handles are freed when it is destroyed. open must succeed before load
 * can be called. shrink_to_height does not use the font: it takes premultiplied pixels and returns
 * straight alpha.
 */
#include "gui/detail/color_glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace orvochain_fullnode_wallet::gui::detail {

struct ColorGlyphFont::Handles {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The face is released before the library that made it; either handle may still be null when
  // open stopped part way.
  ~Handles() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

ColorGlyphFont::ColorGlyphFont(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
ColorGlyphFont::ColorGlyphFont(ColorGlyphFont&&) noexcept = default;
ColorGlyphFont& ColorGlyphFont::operator=(ColorGlyphFont&&) noexcept = default;
ColorGlyphFont::~ColorGlyphFont() = default;

std::expected<ColorGlyphFont, std::string> ColorGlyphFont::open(const std::string& path) {
  auto handles = std::make_unique<Handles>();
  // On every early return the Handles object is dropped, and its destructor frees whatever was
  // created so far.
  if (FT_Init_FreeType(&handles->library) != 0) return std::unexpected(std::string("FreeType did not start"));
  if (FT_New_Face(handles->library, path.c_str(), 0, &handles->face) != 0) {
    return std::unexpected(fmt::format("cannot open {}", path));
  }
  // A colour bitmap font has fixed strikes only; the first one serves (Noto's
  // only strike is 109 ppem) and every glyph is shrunk from it.
  if (!FT_HAS_COLOR(handles->face) || handles->face->num_fixed_sizes < 1 ||
      FT_Select_Size(handles->face, 0) != 0) {
    return std::unexpected(fmt::format("{} holds no colour bitmaps", path));
  }
  return ColorGlyphFont(std::move(handles));
}

std::expected<Pixmap, std::string> ColorGlyphFont::load(char32_t code_point) {
  FT_Face face = handles_->face;
  // Index 0 is FreeType's answer for a code point the font lacks.
  const FT_UInt index = FT_Get_Char_Index(face, code_point);
  if (index == 0) return std::unexpected(fmt::format("no glyph for U+{:04X}", static_cast<std::uint32_t>(code_point)));
  // FT_LOAD_COLOR keeps the BGRA strike; a glyph loaded in any other format is rendered, which
  // gives grey levels that the check below rejects.
  if (FT_Load_Glyph(face, index, FT_LOAD_COLOR) != 0 ||
      (face->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)) {
    return std::unexpected(fmt::format("glyph U+{:04X} cannot be loaded", static_cast<std::uint32_t>(code_point)));
  }
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0) {
    return std::unexpected(fmt::format("glyph U+{:04X} is not a colour bitmap", static_cast<std::uint32_t>(code_point)));
  }
  Pixmap out;
  out.width = static_cast<int>(bitmap.width);
  out.height = static_cast<int>(bitmap.rows);
  out.pixels.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    // pitch is the byte length of a source row and may exceed 4 × width because of padding.
    const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
    for (int x = 0; x < out.width; ++x) {
      const unsigned char* bgra = row + 4 * x;
      // B, G, R, A bytes become 0xAABBGGRR: bytes 0x10, 0x20, 0x30, 0xFF give 0xFF102030.
      out.pixels.push_back(std::uint32_t{bgra[2]} | std::uint32_t{bgra[1]} << 8 | std::uint32_t{bgra[0]} << 16 |
                           std::uint32_t{bgra[3]} << 24);
    }
  }
  return out;
}

namespace {

struct Tap {
  int source;
  double weight;
};

// For each of `to` output pixels along one axis, the source pixels it covers
// with the share of each, so a pixel is the average of exactly its area.
std::vector<std::vector<Tap>> area_taps(int from, int to) {
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
  // With from 4 and to 3, scale is 4/3: output 0 takes source 0 at weight 0.75 and source 1 at
  // 0.25, and output 1 takes sources 1 and 2 at 0.5 each, so each output's weights add up to 1.
  const double scale = static_cast<double>(from) / to;
  for (int o = 0; o < to; ++o) {
    const double begin = o * scale;
    const double end = (o + 1) * scale;
    // Stopping at `from` as well as at `end` keeps floating-point rounding from reaching past the
    // last source pixel.
    for (int s = static_cast<int>(std::floor(begin)); s < from && s < end; ++s) {
      const double cover = std::min<double>(end, s + 1) - std::max<double>(begin, s);
      if (cover > 0) taps[static_cast<std::size_t>(o)].push_back({s, cover / scale});
    }
  }
  return taps;
}

}  // namespace

Pixmap shrink_to_height(const Pixmap& src, int height) {
  Pixmap out;
  if (src.width <= 0 || src.height <= 0 || height <= 0) return out;
  out.height = height;
  // A 136×128 strike at height 15 gives a width of 136 × 15 / 128 ≈ 15.94, rounded to 16.
  out.width = std::max(1, static_cast<int>(std::lround(static_cast<double>(src.width) * height / src.height)));
  const auto xs = area_taps(src.width, out.width);
  const auto ys = area_taps(src.height, out.height);
  out.pixels.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  for (const auto& ytaps : ys) {
    for (const auto& xtaps : xs) {
      // Averaging premultiplied channels keeps transparent edges from bleeding
      // their (meaningless) colour into the result.
      std::array<double, 4> sum{};
      for (const Tap& ty : ytaps) {
        for (const Tap& tx : xtaps) {
          const std::uint32_t p = src.pixels[static_cast<std::size_t>(ty.source) * src.width + tx.source];
          const double w = ty.weight * tx.weight;
          // Byte c of the pixel is red, green, blue and then alpha for c from 0 to 3.
          for (int c = 0; c < 4; ++c) sum[c] += w * ((p >> (8 * c)) & 0xFF);
        }
      }
      // The weights add up to 1, so alpha stays within 0 to 255 apart from rounding, which the
      // clamp absorbs.
      const double alpha = std::clamp(sum[3], 0.0, 255.0);
      std::uint32_t pixel = static_cast<std::uint32_t>(std::lround(alpha)) << 24;
      // A fully transparent pixel keeps all colour bytes at 0.
      if (alpha > 0) {
        for (int c = 0; c < 3; ++c) {
          // This undoes the premultiplication: a premultiplied red of 64 at alpha 128 gives 127.5,
          // which rounds to 128.
          const double straight = std::clamp(sum[c] * 255.0 / alpha, 0.0, 255.0);
          pixel |= static_cast<std::uint32_t>(std::lround(straight)) << (8 * c);
        }
      }
      out.pixels.push_back(pixel);
    }
  }
  return out;
}

}  // namespace orvochain_fullnode_wallet::gui::detail
