// Double clicks on the program's window on a virtual display, sent with
// xdotool as a mouse sends them: quick ones (the second press 150 ms after
// the first) and slow ones (450 ms, a pace desktops still take for a double
// click). The first click's action may put another button under the still
// pointer: "Set as Default" goes and "🔑 Export Key" slides under it, "🚀 Start
// Mining" gives way to "⛏️ Stop Mining". The second press must not act on
// that button: the default is set and no key is shown, mining goes on. A
// single click on "🔑 Export Key" still opens it. No private key reaches any
// output of the run.
#include <gtest/gtest.h>

#if ORVO_TEST_WITH_WINDOW
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/child_process.hpp"
#include "app/node_process.hpp"
#include "app/window_harness.hpp"
#include "gui/x_window_close.hpp"
#include "support/screenshot.hpp"
#include "wallet/wallet_manager.hpp"

namespace orvo_app_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderVar = "ORVO_TEST_DOUBLE_CLICK_WINDOW";
// When set, the copy saves its pictures of the window right after each
// double click there.
constexpr const char* kScreenshotsVar = "ORVO_TEST_SCREENSHOTS";
constexpr const char* kTitle = "OrvoChain Full Node Wallet";
constexpr const char* kMasterPassword = "double-click-test-password";

class Run {
 public:
  Run(const fs::path& dir, const fs::path& home)
      : layout_(dir / "layout.txt"),
        program_(ORVO_BINARY_PATH, {"--rpc-port", "0"}, window_program_env(home, layout_, kMasterPassword), dir,
                 "orvochain"),
        w_(layout_) {}

  orvo_test::ChildProcess& program() { return program_; }
  const WindowDriver& w() const { return w_; }
  // Standard output up to its last complete line.
  std::string lines() const {
    std::string out = program_.out();
    out.resize(out.rfind('\n') + 1);
    return out;
  }
  std::size_t count(const std::string& text, std::size_t from) const {
    const std::string out = lines();
    std::size_t n = 0;
    for (std::size_t at = out.find(text, from); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  }

  // Clicks `text` until the window shows `then`.
  bool click_until_shown(const std::string& text, const std::string& then) const {
    return eventually([&] { return w_.click(text) && w_.find(then, "", 0, 2s).has_value(); }, 120s);
  }

  // The button `text` of the wallet card of `address`: below its address
  // line and above the next card's.
  std::optional<LaidOut> in_card(const std::string& address, const std::string& text) const {
    const auto items = w_.layout();
    const auto top = std::ranges::find(items, "Address: " + address, &LaidOut::text);
    if (top == items.end()) return std::nullopt;
    int bottom = std::numeric_limits<int>::max();
    for (const auto& item : items) {
      if (item.text.starts_with("Address: ") && item.box.y0 > top->box.y0) bottom = std::min(bottom, item.box.y0);
    }
    for (const auto& item : items) {
      if (item.kind == "button" && item.text == text && item.box.y0 >= top->box.y1 && item.box.y1 <= bottom) {
        return item;
      }
    }
    return std::nullopt;
  }

  // Clicks `item` (WindowDriver::click, by its place among the items showing its text).
  bool click(const LaidOut& item) const {
    std::size_t occurrence = 0;
    for (const auto& other : w_.layout()) {
      if (other.text != item.text) continue;
      if (other.box.x0 == item.box.x0 && other.box.y0 == item.box.y0) return w_.click(item.text, "", occurrence);
      ++occurrence;
    }
    return false;
  }

  // Rests the pointer on `item` (at `x`, else its centre) until the window
  // has seen it there (and, when the pointer was there already, until the
  // item takes a press: WindowDriver::click).
  bool rest_on(const LaidOut& item, std::optional<int> x = std::nullopt) const {
    const int at_x = x.value_or(item.centre_x());
    const bool still = WindowDriver::pointer_near(at_x, item.centre_y());
    const std::string move = "xdotool mousemove " + std::to_string(at_x) + " " + std::to_string(item.centre_y());
    if (std::system(move.c_str()) != 0) return false;
    const bool seen = eventually([&] {
      for (const auto& now : w_.layout()) {
        if (now.hovered && now.box.x0 == item.box.x0 && now.box.y0 == item.box.y0) return true;
      }
      return false;
    });
    if (seen && still) std::this_thread::sleep_for(WindowDriver::kLookFirst);
    return seen;
  }

  // Clicks `clicks` times where the pointer rests, `gap` from press to press.
  static bool quick_clicks(int clicks, std::chrono::milliseconds gap) {
    const std::string command =
        "xdotool click --repeat " + std::to_string(clicks) + " --delay " + std::to_string(gap.count()) + " 1";
    return std::system(command.c_str()) == 0;
  }

  // Once F5 has been taken, every click sent before it has been acted on: the
  // window takes its input in the order it came.
  bool input_taken() const {
    const std::size_t from = program_.err().size();
    return w_.key("F5", [&] { return program_.err().find("Refresh asked by F5", from) != std::string::npos; });
  }

  // The window as it is now, when pictures are asked for.
  void picture(const std::string& name) const {
    const char* pictures = std::getenv(kScreenshotsVar);
    if (pictures == nullptr) return;
    const fs::path png = layout_.parent_path() / name;
    ASSERT_TRUE(orvo_test::Screenshot::take(png, 1200, 800).has_value());
    fs::copy_file(png, fs::path(pictures) / name, fs::copy_options::overwrite_existing);
  }

 private:
  fs::path layout_;
  orvo_test::ChildProcess program_;
  WindowDriver w_;
};

bool shows_export_window(const WindowDriver& w) {
  return std::ranges::any_of(w.layout(), [](const LaidOut& i) { return i.kind == "window" && i.text == "export"; });
}

void run_on_display(const fs::path& dir) {
  const auto home = dir / "home";
  std::string alice, bob;
  {
    orvo_test::ScopedEnv password("ORVOCHAIN_MASTER_PASSWORD", std::string(kMasterPassword));
    auto store = orvochain_fullnode_wallet::wallet_manager::WalletManager::open(data_dir_for_home(home));
    ASSERT_TRUE(store.has_value()) << store.error().message;
    alice = store->create_wallet("alice").value().address.text();
    bob = store->create_wallet("bob").value().address.text();
  }
  Run run(dir, home);
  const WindowDriver& w = run.w();
  ASSERT_TRUE(run.program().wait_for_output("🖥️ Window shown", 90s)) << run.program().err();
  ASSERT_TRUE(run.click_until_shown("💼 Wallets", "Your Wallets"));
  // Neither file is marked: both cards offer "Set as Default".
  ASSERT_TRUE(eventually([&] { return run.in_card(alice, "Set as Default") && run.in_card(bob, "Set as Default"); }))
      << w.showing();

  // Each round makes one wallet the default and gives the other its button
  // back; the last is a hurried triple click. A later press that comes while
  // "Set as Default" is still drawn (the store and the refresh took longer
  // than the gap) sets the default again, which is harmless.
  const struct {
    const std::string& address;
    int clicks;
    std::chrono::milliseconds gap;
  } rounds[] = {{bob, 2, 150ms}, {alice, 2, 450ms}, {bob, 3, 150ms}};
  for (const auto& round : rounds) {
    const std::string pace = std::to_string(round.gap.count()) + "ms";
    SCOPED_TRACE(round.address + ", " + std::to_string(round.clicks) + " clicks " + pace + " apart");
    const auto button = run.in_card(round.address, "Set as Default");
    const auto send = run.in_card(round.address, "Send");
    const auto key = run.in_card(round.address, "🔑 Export Key");
    ASSERT_TRUE(button && send && key) << w.showing();
    // Where "🔑 Export Key" will lie once "Send" has moved into the place of
    // "Set as Default": the pointer rests on both.
    const int key_from = button->box.x0 + (key->box.x0 - send->box.x1) + (send->box.x1 - send->box.x0);
    const int from_x = std::max(button->box.x0, key_from);
    const int to_x = std::min(button->box.x1, key_from + (key->box.x1 - key->box.x0));
    ASSERT_LT(from_x + 2, to_x) << "\"🔑 Export Key\" no longer comes under \"Set as Default\"\n" << w.showing();
    ASSERT_TRUE(run.rest_on(*button, (from_x + to_x) / 2)) << w.showing();
    const std::size_t from = run.lines().size();
    ASSERT_TRUE(Run::quick_clicks(round.clicks, round.gap));
    const std::string done = "✅ Default wallet set to: " + round.address;
    ASSERT_TRUE(eventually([&] { return run.count(done, from) > 0; })) << run.lines().substr(from);
    // The card's row has lost "Set as Default": the key's button lies under the pointer.
    ASSERT_TRUE(eventually([&] {
      const auto now = run.in_card(round.address, "🔑 Export Key");
      return now && now->hovered && !run.in_card(round.address, "Set as Default");
    })) << w.showing();
    ASSERT_TRUE(run.input_taken());
    EXPECT_EQ(run.count("🔑 Exporting private key", from), 0u) << run.lines().substr(from);
    EXPECT_FALSE(shows_export_window(w)) << w.showing();
    if (round.clicks == 2) run.picture("double-click-set-default-" + pace + ".png");
  }

  // One click on the button that slid there opens the key.
  const std::size_t before_export = run.lines().size();
  const auto key_button = run.in_card(bob, "🔑 Export Key");
  ASSERT_TRUE(key_button.has_value()) << w.showing();
  ASSERT_TRUE(run.click(*key_button));
  ASSERT_TRUE(w.find("Copy Private Key", "export").has_value()) << w.showing();
  EXPECT_EQ(run.count("🔑 Exporting private key for address: " + bob, before_export), 1u);
  ASSERT_TRUE(w.click("Close", "export"));
  ASSERT_TRUE(eventually([&] { return !shows_export_window(w); })) << w.showing();

  // Mining: "⛏️ Stop Mining" comes where "🚀 Start Mining" was.
  ASSERT_TRUE(run.click_until_shown("⛏️ Mining", "Mining Controls"));
  ASSERT_TRUE(run.click_until_shown("mining_wallet", "alice"));
  // Chosen once the list has closed.
  ASSERT_TRUE(eventually(
      [&] { return w.click("alice") && eventually([&] { return !w.find("alice", "", 0, 0s); }, 3s); }, 120s))
      << w.showing();
  // A round at each pace; mining is stopped between them.
  const std::chrono::milliseconds mining_gaps[] = {150ms, 450ms};
  for (const auto& gap : mining_gaps) {
    const std::string pace = std::to_string(gap.count()) + "ms";
    SCOPED_TRACE("mining, 2 clicks " + pace + " apart");
    const auto start = w.find("🚀 Start Mining");
    ASSERT_TRUE(start.has_value());
    ASSERT_TRUE(run.rest_on(*start)) << w.showing();
    const std::size_t before_mining = run.lines().size();
    ASSERT_TRUE(Run::quick_clicks(2, gap));
    ASSERT_TRUE(eventually([&] { return run.count("⛏️ Mining started successfully", before_mining) > 0; }))
        << run.lines().substr(before_mining);
    EXPECT_EQ(run.count("✅ GUI start_mining called for address: " + alice, before_mining), 1u);
    ASSERT_TRUE(eventually([&] {
      const auto stop = w.find("⛏️ Stop Mining", "", 0, 0s);
      return stop && stop->hovered;
    })) << w.showing();
    ASSERT_TRUE(run.input_taken());
    EXPECT_EQ(run.count("⛏️ Stopping mining...", before_mining), 0u) << run.lines().substr(before_mining);
    EXPECT_TRUE(w.find("Active", "", 0, 0s).has_value()) << w.showing();
    run.picture("double-click-start-mining-" + pace + ".png");
    if (&gap == &mining_gaps[std::size(mining_gaps) - 1]) break;  // the last leaves it mining
    ASSERT_TRUE(w.click("⛏️ Stop Mining"));
    ASSERT_TRUE(eventually([&] { return run.count("⛏️ Stopping mining...", before_mining) > 0; }))
        << run.lines().substr(before_mining);
  }

  ASSERT_TRUE(orvo_test::request_window_close(kTitle));
  EXPECT_EQ(run.program().wait_for_exit(30s), 0) << run.program().err();

  // Neither key reached any output, nor the layout file.
  auto store = orvochain_fullnode_wallet::wallet_manager::WalletManager::open(data_dir_for_home(home));
  ASSERT_TRUE(store.has_value()) << store.error().message;
  ASSERT_TRUE(store->set_master_password(kMasterPassword));
  const std::string outputs = run.program().out() + run.program().err() + w.layout_text();
  for (const std::string& address : {alice, bob}) {
    auto key = store->get_private_key(address);
    ASSERT_TRUE(key.has_value()) << key.error().message;
    std::string upper = *key;
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(outputs.find(*key), std::string::npos) << "a private key reached the output";
    EXPECT_EQ(outputs.find(upper), std::string::npos) << "a private key reached the output";
  }
}

TEST(DoubleClickWindowProcess, SecondPressNeverActsOnWhatTheFirstClickUncovered) {
  on_virtual_display(kFolderVar, run_on_display);
}

}  // namespace
}  // namespace orvo_app_test
#endif  // ORVO_TEST_WITH_WINDOW
