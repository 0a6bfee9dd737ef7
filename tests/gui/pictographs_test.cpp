// The pictograph table, the glyph codes it hands out, the text conversion, and
// a scan of the window's sources for pictographs the table lacks (those would
// draw blank).
#include "gui/pictographs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace gui = orvochain_fullnode_wallet::gui;

namespace {

// Encodes one code point as UTF-8, picking one to four bytes by range. U+1F504 is at least
// 0x10000, so it takes four bytes: F0, 9F, 94, 84. The lead byte holds bits 18 and up, and each
// continuation byte holds six bits under 0x80.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(Pictographs, GlyphCodesAreDistinctAndFitSixteenBits) {
  std::set<char16_t> seen;
  // Each table entry must lie in the pictograph blocks and get a code. Entries inside the Basic
  // Multilingual Plane keep their own value, and the rest map into the private-use range E000 to
  // F8FF. The set catches two entries that share a code.
  for (char32_t c : gui::pictograph_table()) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    EXPECT_TRUE(gui::in_pictograph_blocks(c));
    const auto code = gui::glyph_code(c);
    ASSERT_TRUE(code.has_value());
    if (c <= 0xFFFF) {
      EXPECT_EQ(*code, c);
    } else {
      EXPECT_GE(*code, 0xE000);
      EXPECT_LE(*code, 0xF8FF);
    }
    EXPECT_TRUE(seen.insert(*code).second);
  }
  // A code point outside the table gets no code, while plain ASCII maps to itself.
  EXPECT_FALSE(gui::glyph_code(U'\U0001F984').has_value());  // 🦄 is not in the table
  EXPECT_EQ(gui::glyph_code(U'A'), u'A');
}

TEST(Pictographs, DisplayTextSwapsOnlyTablePictographsAboveBmp) {
  // The expected outputs are built from the table's own codes rather than fixed values.
  const std::string refresh = utf8(*gui::glyph_code(U'\U0001F504'));
  const std::string money = utf8(*gui::glyph_code(U'\U0001F4B0'));
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // Only table pictographs above U+FFFF are swapped. Those below it, other scripts and every
  // malformed byte sequence pass through unchanged.
  const Case cases[] = {
      {"plain text", "Height: 42", "Height: 42"},
      {"empty", "", ""},
      {"pictograph above U+FFFF", "🔄 Refresh", refresh + " Refresh"},
      {"several in a row", "💰🔄x💰", money + refresh + "x" + money},
      {"below U+10000 kept with its selector", "⚠️ ⛏️ ✅", "⚠️ ⛏️ ✅"},
      {"not in the table", "🦄", "🦄"},
      {"other scripts", "Ünïcödé ключ →", "Ünïcödé ключ →"},
      {"truncated sequence at the end", std::string("ok \xF0\x9F\x94", 6), std::string("ok \xF0\x9F\x94", 6)},
      {"lead byte without continuations", std::string("\xF0" "abc"), std::string("\xF0" "abc")},
      {"stray continuation bytes", std::string("\x80\x9F\x94\x84"), std::string("\x80\x9F\x94\x84")},
      {"overlong form of a small code point", std::string("\xF0\x80\x81\x81"), std::string("\xF0\x80\x81\x81")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gui::display_text(c.in), c.want);
  }
}

// Decodes well-formed UTF-8; anything else is skipped a byte at a time.
std::vector<char32_t> code_points(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    // The length comes from the lead byte: below 0x80 is one byte, 110xxxxx two, 1110xxxx three
    // and 11110xxx four. Any other lead byte, or a sequence running past the end, is skipped one
    // byte at a time.
    const int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      ++i;
      continue;
    }
    // 0x7F >> length keeps the lead byte's payload bits, for example 0x07 for a four-byte lead.
    // Each following byte then adds its low six bits.
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

TEST(Pictographs, EveryPictographInTheWindowSourcesIsInTheTable) {
  // Scans the window sources under src/gui below ORVO_SOURCE_DIR.
  const std::filesystem::path root = std::filesystem::path(ORVO_SOURCE_DIR) / "src" / "gui";
  ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
  const std::set<char32_t> table(gui::pictograph_table().begin(), gui::pictograph_table().end());
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    // Only regular .cpp and .hpp files are read, as raw bytes.
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    for (char32_t c : code_points(text.str())) {
      if (gui::in_pictograph_blocks(c) && !table.contains(c)) {
        // Each missing pictograph is reported with its file, its glyph and its U+ hex value, and
        // the scan goes on.
        ADD_FAILURE() << entry.path().string() << " uses " << utf8(c) << " (U+" << std::hex << std::uppercase
                      << static_cast<std::uint32_t>(c) << "), which is missing from the pictograph table";
      }
    }
  }
  // Keeps the test from passing when the scan found no files.
  EXPECT_GT(files, 0);
}

}  // namespace
