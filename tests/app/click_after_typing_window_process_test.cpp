// Typing and then clicking at once, on the program's window on a virtual
// display: the field takes the keyboard, the pointer rests on the button, and
// xdotool types "10" and clicks while the program is held, so that all of it
// arrives between two frames, as it does during a slow frame. The click must
// act on the text typed before it, every time: here the wallet name the
// Create button prints.
#include <gtest/gtest.h>

#if ORVO_TEST_WITH_WINDOW
#include <filesystem>
#include <optional>
#include <string>

#include "app/child_process.hpp"
#include "app/node_process.hpp"
#include "app/window_harness.hpp"

namespace orvo_app_test {
namespace {

constexpr const char* kOnDisplayVar = "ORVO_TEST_CLICK_AFTER_TYPING_ON_DISPLAY";
constexpr int kRounds = 10;
constexpr const char* kTyped = "10";

void run_on_display(const std::filesystem::path& dir) {
  const auto home = dir / "home";
  const auto layout = dir / "layout.txt";
  orvo_test::ChildProcess program(ORVO_BINARY_PATH, {"--rpc-port", "0"},
                                  window_program_env(home, layout, "click-after-typing-password"), dir, "orvochain");
  ASSERT_TRUE(program.wait_for_output("🖥️ Window shown", 90s)) << program.err();
  const WindowDriver w(layout);
  ASSERT_TRUE(eventually([&] {
    w.click("💼 Wallets");
    return w.find("Create New Wallet", "", 0, 2s).has_value();
  }));

  const std::string clicked = "🔘 Create button clicked! Wallet name: '";
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(w.click("new_wallet_name"));
    ASSERT_TRUE(eventually([&] {
      const auto field = w.editing();
      return field && field->text == "new_wallet_name";
    })) << w.showing();
    ASSERT_EQ(w.editing()->keyboard->first, 0) << "the field starts empty";
    ASSERT_TRUE(w.point_at("Create"));
    const std::size_t from = program.out().size();
    ASSERT_TRUE(w.while_held(program, {std::string("type ") + kTyped, "click 1"}));
    std::optional<std::string> name;
    ASSERT_TRUE(eventually([&] {
      const std::string out = program.out();
      const std::size_t at = out.find(clicked, from);
      const std::size_t end = at == std::string::npos ? at : out.find("'\n", at + clicked.size());
      if (end == std::string::npos) return false;
      name = out.substr(at + clicked.size(), end - at - clicked.size());
      return true;
    })) << "Create never acted\n" << w.showing();
    ASSERT_EQ(*name, kTyped) << "the click overtook the typing";
    ASSERT_TRUE(eventually([&] {
      return program.out().find(std::string("✅ Wallet '") + kTyped + "' created successfully!", from) !=
             std::string::npos;
    })) << program.out();
  }
}

TEST(ClickAfterTypingWindowProcess, AClickRightAfterTypingActsOnTheTypedText) {
  on_virtual_display(kOnDisplayVar, run_on_display);
}

}  // namespace
}  // namespace orvo_app_test
#endif  // ORVO_TEST_WITH_WINDOW
