// The font atlas without a display: every style gets every pictograph as a
// coloured glyph of text height, U+FE0F takes no room, and missing or damaged
// font files degrade to plain text instead of stopping the window.
#include "gui/fonts.hpp"

#include <imgui.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "gui/detail/color_glyphs.hpp"
#include "gui/pictographs.hpp"
#include "support/temp_folder.hpp"

namespace gui = orvochain_fullnode_wallet::gui;

namespace {

class FontAtlasTest : public ::testing::Test {
 protected:
  // No imgui.ini is written into the folder the test runs from.
  FontAtlasTest() : context_(ImGui::CreateContext()) { ImGui::GetIO().IniFilename = nullptr; }
  ~FontAtlasTest() override { ImGui::DestroyContext(context_); }

  static ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }

  // Whether the glyph's texels hold colour: some visible texel is not white
  // (text glyphs are white masks tinted at draw time).
  static bool has_colour_texels(const ImFontGlyph& glyph) {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas().GetTexDataAsRGBA32(&pixels, &width, &height);
    const int x0 = static_cast<int>(std::lround(glyph.U0 * width));
    const int x1 = static_cast<int>(std::lround(glyph.U1 * width));
    const int y0 = static_cast<int>(std::lround(glyph.V0 * height));
    const int y1 = static_cast<int>(std::lround(glyph.V1 * height));
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const unsigned char* p = pixels + 4 * (static_cast<std::ptrdiff_t>(y) * width + x);
        if (p[3] > 128 && (p[0] < 200 || p[1] < 200 || p[2] < 200)) return true;
      }
    }
    return false;
  }

  // Starts a frame without a renderer, enough to measure text.
  static void begin_frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0F / 60;
    ImGui::NewFrame();
  }

 private:
  ImGuiContext* context_;
};

TEST_F(FontAtlasTest, EveryStyleDrawsEveryPictographInColour) {
  auto warnings = gui::load_fonts(atlas(), gui::FontFiles::system());
  ASSERT_TRUE(warnings.has_value()) << warnings.error();
  EXPECT_TRUE(warnings->empty()) << warnings->front();
  ASSERT_EQ(atlas().Fonts.Size, 5);

  for (ImFont* font : atlas().Fonts) {
    SCOPED_TRACE(font->FontSize);
    for (char32_t c : gui::pictograph_table()) {
      SCOPED_TRACE(static_cast<std::uint32_t>(c));
      const ImFontGlyph* glyph = font->FindGlyphNoFallback(*gui::glyph_code(c));
      ASSERT_NE(glyph, nullptr);
      EXPECT_TRUE(glyph->Colored);
      EXPECT_NEAR(glyph->Y1 - glyph->Y0, font->FontSize, 1.0F);
      EXPECT_GT(glyph->AdvanceX, glyph->X1 - glyph->X0 - 0.01F);
      EXPECT_TRUE(has_colour_texels(*glyph));
    }
    const ImFontGlyph* letter = font->FindGlyphNoFallback(u'A');
    ASSERT_NE(letter, nullptr);
    EXPECT_FALSE(letter->Colored);
    EXPECT_FALSE(has_colour_texels(*letter));
    const ImFontGlyph* selector = font->FindGlyphNoFallback(0xFE0F);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->AdvanceX, 0.0F);
    // Cut texts end in it.
    const ImFontGlyph* ellipsis = font->FindGlyphNoFallback(0x2026);
    ASSERT_NE(ellipsis, nullptr);
    EXPECT_GT(ellipsis->AdvanceX, 0.0F);
  }
}

TEST_F(FontAtlasTest, TextMeasuresAsTheGlyphsItShows) {
  ASSERT_TRUE(gui::load_fonts(atlas(), gui::FontFiles::system()).has_value());
  begin_frame();
  // The selector adds nothing; a pictograph above U+FFFF is one glyph as wide
  // as its colour bitmap (unconverted it would be the replacement box).
  EXPECT_EQ(ImGui::CalcTextSize("⚠️ Warning").x, ImGui::CalcTextSize("⚠ Warning").x);
  const ImFontGlyph* refresh = ImGui::GetFont()->FindGlyphNoFallback(*gui::glyph_code(U'\U0001F504'));
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(ImGui::CalcTextSize(gui::display_text("🔄").c_str()).x, refresh->AdvanceX);
  EXPECT_NE(ImGui::CalcTextSize("🔄").x, refresh->AdvanceX);
  EXPECT_EQ(gui::font(gui::TextStyle::body), ImGui::GetFont());
  EXPECT_GT(gui::font(gui::TextStyle::heading)->FontSize, gui::font(gui::TextStyle::body)->FontSize);
  ImGui::EndFrame();
}

TEST_F(FontAtlasTest, UnusableFontFilesFallBackWithWarnings) {
  orvo_test::TempFolder dir;
  const std::string damaged = (dir.path() / "damaged.ttf").string();
  std::ofstream(damaged, std::ios::binary) << "not a font at all, just some bytes";
  const std::string missing = (dir.path() / "missing.ttf").string();
  const gui::FontFiles system = gui::FontFiles::system();

  struct Case {
    const char* name;
    gui::FontFiles files;
    bool pictographs;  // coloured glyphs expected
  };
  const Case cases[] = {
      {"no pictograph font", {system.sans, system.sans_bold, system.mono, missing}, false},
      {"pictograph font is damaged", {system.sans, system.sans_bold, system.mono, damaged}, false},
      {"text font is not a colour font", {system.sans, system.sans_bold, system.mono, system.sans}, false},
      {"no text fonts", {missing, missing, missing, system.pictographs}, true},
      {"damaged text fonts", {damaged, damaged, damaged, system.pictographs}, true},
      {"only the bold font is missing", {system.sans, missing, system.mono, system.pictographs}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    atlas().Clear();
    auto warnings = gui::load_fonts(atlas(), c.files);
    ASSERT_TRUE(warnings.has_value()) << warnings.error();
    EXPECT_FALSE(warnings->empty());
    ASSERT_EQ(atlas().Fonts.Size, 5);
    for (ImFont* font : atlas().Fonts) {
      EXPECT_NE(font->FindGlyphNoFallback(u'A'), nullptr);
      EXPECT_NE(font->FindGlyphNoFallback(0xFE0F), nullptr);
      const ImFontGlyph* money = font->FindGlyphNoFallback(*gui::glyph_code(U'\U0001F4B0'));
      EXPECT_EQ(money != nullptr && money->Colored, c.pictographs);
    }
  }
}

// A shrunk pictograph is the area average of premultiplied pixels, returned
// with straight alpha.
TEST(ShrinkToHeight, AveragesAreaWithoutDarkeningEdges) {
  namespace detail = orvochain_fullnode_wallet::gui::detail;
  // Opaque red beside transparent black: averaging straight colours would give
  // a half-transparent dark red where the edge should stay pure red.
  detail::Pixmap edge{2, 2, {0xFF0000FF, 0x00000000, 0xFF0000FF, 0x00000000}};
  const detail::Pixmap half = detail::shrink_to_height(edge, 1);
  ASSERT_EQ(half.width, 1);
  ASSERT_EQ(half.pixels.size(), 1u);
  EXPECT_EQ(half.pixels[0], 0x800000FFu);

  // A solid strike shrunk by an uneven ratio stays solid to its last row and
  // column: partly covered source pixels count by their share.
  detail::Pixmap solid{136, 128, std::vector<std::uint32_t>(136 * 128, 0xFF20C040)};
  for (int height : {15, 17, 20}) {
    SCOPED_TRACE(height);
    const detail::Pixmap small = detail::shrink_to_height(solid, height);
    EXPECT_EQ(small.height, height);
    EXPECT_EQ(small.width, static_cast<int>(std::lround(136.0 * height / 128)));
    for (std::uint32_t p : small.pixels) ASSERT_EQ(p, 0xFF20C040u);
  }
}

}  // namespace
