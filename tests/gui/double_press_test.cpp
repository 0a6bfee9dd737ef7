// Double clicks told by when the presses came: each press is known to have
// come between the start of the poll before the one that read it and its
// reading. A slow frame between two presses widens that span; it must not
// split a double click into two single clicks.
#include "gui/double_press.hpp"

#include <gtest/gtest.h>

namespace gui = orvochain_fullnode_wallet::gui;

namespace {

constexpr double kTime = 0.30;     // the toolkit's double-click time
constexpr double kDistance = 6.0;  // and its largest distance, in pixels

TEST(DoublePress, CountsWhatMayHaveComeWithinTheTimeAtTheSamePlace) {
  const struct {
    const char* name;
    gui::PressStamp earlier, later;
    bool want;
  } cases[] = {
      {"150 ms apart, polled at once", {0.000, 0.016, 100, 100}, {0.150, 0.166, 100, 100}, true},
      {"read by the same poll (the program was held)", {5.0, 6.0, 100, 100}, {5.0, 6.0, 100, 100}, true},
      // The poll after the first press began before a frame of a second.
      {"a slow frame between them", {0.000, 0.016, 100, 100}, {0.016, 1.200, 100, 100}, true},
      {"surely 320 ms apart", {0.000, 0.016, 100, 100}, {0.336, 0.350, 100, 100}, false},
      {"at most the double-click time apart", {0.000, 0.000, 100, 100}, {kTime, 0.400, 100, 100}, false},
      {"maybe just within the double-click time", {0.000, 0.001, 100, 100}, {kTime, 0.400, 100, 100}, true},
      {"5 pixels away", {0.000, 0.016, 100, 100}, {0.150, 0.166, 103, 104}, true},
      {"another place (two buttons)", {0.000, 0.016, 100, 100}, {0.100, 0.116, 160, 100}, false},
      {"6 pixels away", {0.000, 0.016, 100, 100}, {0.150, 0.166, 106, 100}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gui::is_double_press(c.earlier, c.later, kTime, kDistance), c.want);
  }
}

}  // namespace
