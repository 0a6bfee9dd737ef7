// Cutting a text to what fits, with "…": the room is measured here in bytes
// (as a width: a cut inside a code point would leave less to measure), so
// each row says exactly what must come out.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "core/unicode_text.hpp"
#include "gui/text_cuts.hpp"

namespace gui_test {
namespace {

namespace gui = orvochain_fullnode_wallet::gui;

TEST(CutToFit, KeepsTheLongestHeadThatFitsWithItsEllipsis) {
  std::string ellipses;
  for (int i = 0; i < 6; ++i) ellipses += "…";
  const struct {
    const char* name;
    std::string text;
    std::size_t room;  // bytes
    std::string want;
  } cases[] = {
      {"fits whole", "Orvo", 4, "Orvo"},
      {"empty", "", 0, ""},
      {"longer than the room", "OrvoChain", 6, "Orv…"},
      {"nothing but the ellipsis fits", "Orvo", 3, "…"},
      {"not even the ellipsis fits", "Orvo", 0, "…"},
      {"two-byte letters are never split", "ééééé", 6, "é…"},
      {"pictographs are never split", "🎨🎨🎨", 9, "🎨…"},
      {"a text made of ellipses", ellipses, 12, "…………"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = gui::cut_to_fit(
        c.text, [&](std::string_view head) { return head.size() <= c.room; });
    EXPECT_EQ(cut, c.want);
    EXPECT_TRUE(orvochain_core::is_valid_utf8(cut));
  }
}

// A list entry cut to its list: the name gives way, the balance after it
// stays whole, unless not even "…" and the balance fit.
TEST(CutToFit, KeepsTheEndWholeWhileItFits) {
  const std::string balance = " (1.0000 ORVO)";  // 14 bytes
  const struct {
    const char* name;
    std::string text;
    std::size_t kept_end;
    std::size_t room;  // bytes
    std::string want;
  } cases[] = {
      {"fits whole", "Orvo" + balance, balance.size(), 18, "Orvo" + balance},
      {"the name is cut before the balance", "OrvoChain" + balance, balance.size(), 20, "Orv…" + balance},
      {"only the ellipsis before the balance", "OrvoChain" + balance, balance.size(), 17, "…" + balance},
      {"not even the balance fits: cut as a whole", "OrvoChain" + balance, balance.size(), 10, "OrvoCha…"},
      {"nothing kept", "OrvoChain" + balance, 0, 20, "OrvoChain (1.0000…"},
      {"more kept than the text holds", "OrvoChain", 40, 6, "Orv…"},
      {"two-byte letters are never split", "éééé" + balance, balance.size(), 21, "éé…" + balance},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = gui::cut_to_fit_keeping_end(
        c.text, c.kept_end, [&](std::string_view shown) { return shown.size() <= c.room; });
    EXPECT_EQ(cut, c.want);
    EXPECT_TRUE(orvochain_core::is_valid_utf8(cut));
  }
}

// Every frame cuts its long labels again: a 10,000-character name costs a
// handful of measurements, not one per character.
TEST(CutToFit, MeasuresALongTextAFewTimes) {
  const std::string text(10'000, 'W');
  int asked = 0;
  const std::string cut = gui::cut_to_fit(text, [&](std::string_view head) {
    ++asked;
    return head.size() <= 40;
  });
  EXPECT_EQ(cut, std::string(37, 'W') + "…");  // "…" takes three bytes
  EXPECT_LE(asked, 20);
}

}  // namespace
}  // namespace gui_test
