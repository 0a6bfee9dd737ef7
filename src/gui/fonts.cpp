#include "gui/fonts.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "gui/detail/color_glyphs.hpp"
#include "gui/detail/font_probe.hpp"
#include "gui/pictographs.hpp"
#include "platform/file_io.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

struct StyleFont {
  TextStyle style;
  float size;                      // pixel height of a line
  std::string FontFiles::*file;    // preferred file
  std::string FontFiles::*second;  // used when the preferred one is unusable
};

// Added in this order, so the atlas index of a font is its style's value and
// the body font is the default.
constexpr std::array kStyles{
    StyleFont{TextStyle::body, 15.0F, &FontFiles::sans, &FontFiles::sans},
    StyleFont{TextStyle::heading, 20.0F, &FontFiles::sans_bold, &FontFiles::sans},
    StyleFont{TextStyle::strong, 15.0F, &FontFiles::sans_bold, &FontFiles::sans},
    StyleFont{TextStyle::monospace, 14.0F, &FontFiles::mono, &FontFiles::sans},
    StyleFont{TextStyle::large, 17.0F, &FontFiles::sans, &FontFiles::sans},
};

// The text fonts' ranges: Latin, Greek, Cyrillic, punctuation, currency,
// letterlike symbols, arrows, mathematical operators, box drawing and shapes,
// and the replacement character. Table pictographs are cut out so the colour
// glyph is the only one for its code; the pictograph blocks themselves are left
// out altogether. The variation selectors get empty glyphs of their own below.
const ImWchar* text_ranges() {
  static const std::vector<ImWchar> ranges = [] {
    constexpr std::array<std::pair<char32_t, char32_t>, 10> kBase{{{0x0020, 0x024F},
                                                                    {0x0370, 0x03FF},
                                                                    {0x0400, 0x04FF},
                                                                    {0x2000, 0x206F},
                                                                    {0x20A0, 0x20CF},
                                                                    {0x2100, 0x214F},
                                                                    {0x2190, 0x21FF},
                                                                    {0x2200, 0x22FF},
                                                                    {0x2500, 0x25FF},
                                                                    {0xFFFD, 0xFFFD}}};
    std::vector<ImWchar> out;
    for (auto [first, last] : kBase) {
      char32_t start = first;
      for (char32_t c = first; c <= last; ++c) {
        if (!std::ranges::binary_search(pictograph_table(), c)) continue;
        if (c > start) out.insert(out.end(), {static_cast<ImWchar>(start), static_cast<ImWchar>(c - 1)});
        start = c + 1;
      }
      if (start <= last) out.insert(out.end(), {static_cast<ImWchar>(start), static_cast<ImWchar>(last)});
    }
    out.push_back(0);
    return out;
  }();
  return ranges.data();
}

// A usable text font file, read whole; empty when it is missing or damaged.
std::optional<std::string> read_text_font(const std::string& path, std::vector<std::string>& warnings) {
  auto bytes = orvo_platform::read_file(path);
  if (!bytes) {
    warnings.push_back(fmt::format("font {}", bytes.error().message()));
    return std::nullopt;
  }
  if (!detail::is_scalable_font(*bytes)) {
    warnings.push_back(fmt::format("font {} cannot be used", path));
    return std::nullopt;
  }
  return std::move(*bytes);
}

ImFont* add_text_font(ImFontAtlas& atlas, const StyleFont& style, const FontFiles& files,
                      std::map<std::string, std::optional<std::string>>& cache, std::vector<std::string>& warnings) {
  for (const std::string& path : {files.*style.file, files.*style.second}) {
    auto [it, fresh] = cache.try_emplace(path);
    if (fresh) it->second = read_text_font(path, warnings);
    if (!it->second) continue;
    ImFontConfig config;
    // The atlas frees the data it owns with the toolkit's allocator.
    void* data = ImGui::MemAlloc(it->second->size());
    std::memcpy(data, it->second->data(), it->second->size());
    return atlas.AddFontFromMemoryTTF(data, static_cast<int>(it->second->size()), style.size, &config,
                                      text_ranges());
  }
  ImFontConfig config;
  config.SizePixels = style.size;
  return atlas.AddFontDefault(&config);
}

// Variation selectors (the U+FE0F of "⚠️") take no room and draw nothing in
// every font; without a glyph they would show as a replacement box, and not
// every font has one (DejaVu Sans Mono, the built-in font).
void add_empty_selectors(ImFontAtlas& atlas) {
  for (ImFont* font : atlas.Fonts) {
    for (ImWchar c = 0xFE00; c <= 0xFE0F; ++c) atlas.AddCustomRectFontGlyph(font, c, 1, 1, 0.0F, ImVec2(0, 0));
  }
}

struct PendingGlyph {
  int rect;
  ImFont* font;
  ImWchar code;
  detail::Pixmap pixels;
};

// Reserves an atlas rectangle per pictograph and font, each pictograph shrunk
// to its font's line height (sizes the toolkit's own builder cannot produce
// from a colour bitmap font).
std::vector<PendingGlyph> reserve_pictographs(ImFontAtlas& atlas, const std::string& path,
                                              std::vector<std::string>& warnings) {
  std::vector<PendingGlyph> pending;
  auto source = detail::ColorGlyphFont::open(path);
  if (!source) {
    warnings.push_back(fmt::format("pictographs drawn as plain text: {}", source.error()));
    return pending;
  }
  for (char32_t c : pictograph_table()) {
    auto full = source->load(c);
    if (!full) {
      warnings.push_back(fmt::format("pictograph missing from {}: {}", path, full.error()));
      continue;
    }
    for (std::size_t i = 0; i < kStyles.size(); ++i) {
      ImFont* font = atlas.Fonts[static_cast<int>(i)];
      // A font's own size is only known once the atlas is built.
      const int height = static_cast<int>(std::lround(kStyles[i].size));
      detail::Pixmap pixels = detail::shrink_to_height(*full, height);
      const ImWchar code = *glyph_code(c);
      const int rect = atlas.AddCustomRectFontGlyph(font, code, pixels.width, pixels.height,
                                                    static_cast<float>(pixels.width + 1), ImVec2(0, 0));
      pending.push_back({rect, font, code, std::move(pixels)});
    }
  }
  return pending;
}

}  // namespace

FontFiles FontFiles::system() {
  return FontFiles{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                   "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                   "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                   "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"};
}

std::expected<std::vector<std::string>, std::string> load_fonts(ImFontAtlas& atlas, const FontFiles& files) {
  std::vector<std::string> warnings;
  std::map<std::string, std::optional<std::string>> cache;
  for (const StyleFont& style : kStyles) {
    if (add_text_font(atlas, style, files, cache, warnings) == nullptr) {
      return std::unexpected(std::string("no text font could be loaded"));
    }
  }
  add_empty_selectors(atlas);
  std::vector<PendingGlyph> pending = reserve_pictographs(atlas, files.pictographs, warnings);
  if (!atlas.Build()) return std::unexpected(std::string("the font atlas cannot be built"));

  unsigned char* texture = nullptr;
  int width = 0;
  int height = 0;
  atlas.GetTexDataAsRGBA32(&texture, &width, &height);
  auto* texels = reinterpret_cast<std::uint32_t*>(texture);
  for (const PendingGlyph& glyph : pending) {
    const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect);
    for (int y = 0; y < glyph.pixels.height; ++y) {
      std::memcpy(texels + static_cast<std::ptrdiff_t>(rect->Y + y) * width + rect->X,
                  glyph.pixels.pixels.data() + static_cast<std::ptrdiff_t>(y) * glyph.pixels.width,
                  sizeof(std::uint32_t) * static_cast<std::size_t>(glyph.pixels.width));
    }
    // A coloured glyph keeps its own colours instead of taking the text colour.
    if (const ImFontGlyph* g = glyph.font->FindGlyphNoFallback(glyph.code)) const_cast<ImFontGlyph*>(g)->Colored = 1;
  }
  return warnings;
}

ImFont* font(TextStyle style) {
  const ImVector<ImFont*>& fonts = ImGui::GetIO().Fonts->Fonts;
  const int index = static_cast<int>(style);
  return index < fonts.Size ? fonts[index] : ImGui::GetFont();
}

}  // namespace orvochain_fullnode_wallet::gui
