/*
 * Gives pictographs above U+FFFF a 16-bit code that the toolkit can draw. The sorted table is the
 * only source: its entries above U+FFFF are numbered from U+E000 in table order. glyph_code finds
 * an entry's number by binary search. display_text rewrites UTF-8 by replacing each matching
 * four-byte sequence with the three-byte form of that number. Code points up to U+FFFF keep their
 * own code.
 */
#include "gui/pictographs.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace orvochain_fullnode_wallet::gui {
namespace {

// Built from the texts the window and its jobs show. Keep it ascending: the
// private-use codes follow the order of the entries above U+FFFF.
constexpr auto kTable = std::to_array<char32_t>({
    U'\u2139',      // ℹ
    U'\u23F1',      // ⏱
    U'\u23F3',      // ⏳
    U'\u2601',      // ☁
    U'\u2699',      // ⚙
    U'\u26A0',      // ⚠
    U'\u26A1',      // ⚡
    U'\u26CF',      // ⛏
    U'\u26FD',      // ⛽
    U'\u2705',      // ✅
    U'\u2728',      // ✨
    U'\u274C',      // ❌
    U'\u2795',      // ➕
    U'\U0001F310',  // 🌐
    U'\U0001F331',  // 🌱
    U'\U0001F3A8',  // 🎨
    U'\U0001F3AF',  // 🎯
    U'\U0001F3D7',  // 🏗
    U'\U0001F3DB',  // 🏛
    U'\U0001F3E0',  // 🏠
    U'\U0001F3E6',  // 🏦
    U'\U0001F48E',  // 💎
    U'\U0001F4A1',  // 💡
    U'\U0001F4B0',  // 💰
    U'\U0001F4B8',  // 💸
    U'\U0001F4BC',  // 💼
    U'\U0001F4BE',  // 💾
    U'\U0001F4C1',  // 📁
    U'\U0001F4C8',  // 📈
    U'\U0001F4CA',  // 📊
    U'\U0001F4CB',  // 📋
    U'\U0001F4CD',  // 📍
    U'\U0001F4DD',  // 📝
    U'\U0001F4E1',  // 📡
    U'\U0001F4E4',  // 📤
    U'\U0001F4E5',  // 📥
    U'\U0001F4E6',  // 📦
    U'\U0001F4ED',  // 📭
    U'\U0001F504',  // 🔄
    U'\U0001F50D',  // 🔍
    U'\U0001F510',  // 🔐
    U'\U0001F511',  // 🔑
    U'\U0001F512',  // 🔒
    U'\U0001F513',  // 🔓
    U'\U0001F517',  // 🔗
    U'\U0001F518',  // 🔘
    U'\U0001F522',  // 🔢
    U'\U0001F525',  // 🔥
    U'\U0001F527',  // 🔧
    U'\U0001F537',  // 🔷
    U'\U0001F5A5',  // 🖥
    U'\U0001F5BC',  // 🖼
    U'\U0001F5D1',  // 🗑
    U'\U0001F680',  // 🚀
    U'\U0001F6D1',  // 🛑
    U'\U0001F9F9',  // 🧹
});

// Checked at compile time because the binary search in glyph_code and the numbering of private-use
// codes both rely on this order, so an entry added out of place stops the build.
static_assert(std::ranges::adjacent_find(kTable, std::greater_equal<>{}) == kTable.end(),
              "the table must be strictly ascending");

constexpr char16_t kFirstPrivateUse = 0xE000;
// Entries from here on are numbered from U+E000: 🌐 U+1F310, the first, gets U+E000, and 🌱 gets
// U+E001.
constexpr auto kFirstAboveBmp = std::ranges::find_if(kTable, [](char32_t c) { return c > 0xFFFF; });
// U+E000 + 0x1900 is U+F900, the end of the basic private-use area, which stops at U+F8FF.
static_assert(kTable.end() - kFirstAboveBmp <= 0x1900, "more entries than the private-use area holds");

}  // namespace

std::span<const char32_t> pictograph_table() { return kTable; }

// A plain range test that ignores the table, so a code point can pass it and still be missing from
// kTable.
bool in_pictograph_blocks(char32_t c) {
  return c == 0x2139                      // information source
         || (c >= 0x2300 && c <= 0x23FF)  // miscellaneous technical
         || (c >= 0x2600 && c <= 0x27BF)  // miscellaneous symbols, dingbats
         || (c >= 0x2B00 && c <= 0x2BFF)  // miscellaneous symbols and arrows
         || (c >= 0x1F000 && c <= 0x1FAFF);
}

std::optional<char16_t> glyph_code(char32_t c) {
  // Any code point up to U+FFFF is returned unchanged, whether or not it is in the table.
  if (c <= 0xFFFF) return static_cast<char16_t>(c);
  const auto* it = std::lower_bound(kFirstAboveBmp, kTable.end(), c);
  if (it == kTable.end() || *it != c) return std::nullopt;
  // The index within the entries above the BMP becomes the offset: 💰 U+1F4B0 is the eleventh such
  // entry (index 10), so it draws as U+E00A.
  return static_cast<char16_t>(kFirstPrivateUse + (it - kFirstAboveBmp));
}

std::string display_text(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b0 = static_cast<std::uint8_t>(in[i]);
    // Only a well-formed four-byte sequence can hold a code point above U+FFFF.
    if (b0 >= 0xF0 && b0 <= 0xF4 && i + 3 < in.size()) {
      const auto b1 = static_cast<std::uint8_t>(in[i + 1]);
      const auto b2 = static_cast<std::uint8_t>(in[i + 2]);
      const auto b3 = static_cast<std::uint8_t>(in[i + 3]);
      // If the next three bytes are not all continuation bytes, nothing is decoded and only the
      // lead byte is copied below.
      if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && (b3 & 0xC0) == 0x80) {
        const char32_t c = (char32_t{b0 & 0x07u} << 18) | (char32_t{b1 & 0x3Fu} << 12) |
                           (char32_t{b2 & 0x3Fu} << 6) | char32_t{b3 & 0x3Fu};
        // The c > 0xFFFF test is needed because glyph_code returns any lower code unchanged, and
        // an overlong four-byte sequence decodes below U+10000; such bytes are copied as they are,
        // not re-encoded.
        if (const auto code = glyph_code(c); c > 0xFFFF && code) {
          // The three-byte UTF-8 form of a code in U+E000..U+F8FF: U+E00A becomes EE 80 8A.
          out += static_cast<char>(0xE0 | (*code >> 12));
          out += static_cast<char>(0x80 | ((*code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (*code & 0x3F));
          i += 4;
          continue;
        }
      }
    }
    // Any byte not rewritten is copied alone, so the output is byte-for-byte the input everywhere
    // outside the swapped sequences.
    out += in[i];
    ++i;
  }
  return out;
}

}  // namespace orvochain_fullnode_wallet::gui
