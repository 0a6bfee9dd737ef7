// The window shell where no window can be opened: the program relies on an
// error (and no crash or hang) to fall back to headless mode.
#include "gui/window_shell.hpp"

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace gui = orvochain_fullnode_wallet::gui;

namespace {

TEST(WindowShell, WithoutADisplayReportsWhyAndDrawsNothing) {
  orvo_test::ScopedEnv display("DISPLAY", std::nullopt);
  orvo_test::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  int frames = 0;
  auto shown = gui::run_window({"No display", 1200, 800}, [&](gui::Frame&) { ++frames; });
  ASSERT_FALSE(shown.has_value());
  EXPECT_NE(shown.error().find("DISPLAY"), std::string::npos) << shown.error();
  EXPECT_EQ(frames, 0);
  // A second attempt fails the same way instead of finding half-made state.
  EXPECT_FALSE(gui::run_window({"No display", 1200, 800}, [&](gui::Frame&) { ++frames; }).has_value());
}

}  // namespace
