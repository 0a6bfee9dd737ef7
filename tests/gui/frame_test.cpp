// The frame's timing and its result slots, against a real node and wallet store.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "gui/result_slot.hpp"
#include "window_fixture.hpp"

namespace gui_test {
namespace {

using gui::ItemKind;
using gui::Notice;
using gui::Outcome;

std::string status_height(const gui::RecordingUi& ui) {
  for (const auto& item : ui.items()) {
    if (item.panel == "bottom" && item.text.starts_with("Height: ")) return item.text;
  }
  return {};
}

// Whether an item of the Success window's body (its title bar left out)
// holds `mark`.
bool success_body_holds(const gui::RecordingUi& ui, std::string_view mark) {
  for (const auto& item : ui.items()) {
    if (item.window == "success" && item.kind != ItemKind::window && item.text.find(mark) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Data reaches the window only through a refresh: the timer's is due strictly
// after 10 seconds, counted from the last timed refresh.
TEST_F(WindowTest, TimerRefreshesStrictlyAfterTenSeconds) {
  frame();
  EXPECT_EQ(status_height(ui_), "Height: 0 (network: 0)");
  env_.mine(2);

  clock_.advance(10s);
  frame();
  EXPECT_EQ(status_height(ui_), "Height: 0 (network: 0)") << "exactly 10.000 s must not refresh";

  clock_.advance(1ms);
  frame();
  EXPECT_EQ(status_height(ui_), "Height: 2 (network: 0)");

  // The timer restarted with that refresh.
  env_.mine(1);
  clock_.advance(10s);
  frame();
  EXPECT_EQ(status_height(ui_), "Height: 2 (network: 0)");
  clock_.advance(1ms);
  frame();
  EXPECT_EQ(status_height(ui_), "Height: 3 (network: 0)");
}

TEST_F(WindowTest, EveryTabOpensWithItsHeading) {
  const struct {
    gui::Tab tab;
    const char* heading;
  } cases[] = {
      {gui::Tab::Dashboard, "🏠 Dashboard"}, {gui::Tab::Wallets, "💼 Wallets"},
      {gui::Tab::Mining, "⛏️ Mining"},       {gui::Tab::Network, "🌐 Network"},
      {gui::Tab::Mempool, "💾 Transaction Mempool"}, {gui::Tab::Explorer, "📊 Blockchain Explorer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    gui_->current_tab = c.tab;
    frame();
    const gui::DrawnItem* first = nullptr;
    for (const auto& item : ui_.items()) {
      if (item.panel == "central") {
        first = &item;
        break;
      }
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text, c.heading);
    EXPECT_EQ(first->text_options.style, gui::TextStyle::heading);
  }
}

// The dialog windows open at their initial widths; three are wider than the
// toolkit would make them, so that a whole address (or key) fits their fields.
// The Success window can be resized down to 500 by 300.
TEST_F(WindowTest, DialogWindowsOpenAtTheirWidthsAndSuccessCanBeResized) {
  const struct {
    const char* id;
    bool* flag;
    float initial_width;
    bool resizable;
  } cases[] = {
      {"send", &gui_->show_send_dialog, 520, true},
      {"export", &gui_->show_export_dialog, 640, true},
      {"deploy", &gui_->show_deploy_dialog, 0, true},
      {"create_collection", &gui_->show_create_collection_dialog, 500, false},
      {"mint", &gui_->show_mint_dialog, 600, false},
      {"storage_settings", &gui_->show_storage_settings, 400, true},
      {"success", &gui_->show_success_dialog, 600, true},
      {"transfer_nft", &gui_->show_transfer_dialog, 540, false},
      {"burn_nft", &gui_->show_burn_dialog, 400, false},
  };
  for (const auto& c : cases) *c.flag = true;
  frame();
  std::vector<std::string> ids;
  for (const auto& c : cases) ids.emplace_back(c.id);
  EXPECT_EQ(ui_.windows(), ids) << "shown in this order";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto window = std::ranges::find_if(
        ui_.items(), [&](const gui::DrawnItem& i) { return i.kind == ItemKind::window && i.window == c.id; });
    ASSERT_NE(window, ui_.items().end());
    EXPECT_EQ(window->window_options.initial_width, c.initial_width);
    EXPECT_EQ(!window->window_options.fit_content, c.resizable);
  }
  const auto success = std::ranges::find_if(
      ui_.items(), [&](const gui::DrawnItem& i) { return i.kind == ItemKind::window && i.window == "success"; });
  EXPECT_EQ(success->window_options.min_width, 500);
  EXPECT_EQ(success->window_options.min_height, 300);
  EXPECT_TRUE(success->window_options.centred);
  EXPECT_FALSE(success->window_options.collapsible);
}

TEST_F(WindowTest, BannerShowsTheLastPostForTwentySeconds) {
  const gui::Instant posted = clock_.now();
  gui_->last_sent_tx.post(Notice{Outcome::success, "first", posted});
  gui_->last_sent_tx.post(Notice{Outcome::success, "0123456789abcdefghij", posted});
  frame();
  // Only the later of two posts between frames is shown, and the slot is empty again.
  EXPECT_FALSE(ui_.shows("Hash: first"));
  EXPECT_TRUE(ui_.shows("✅ Transaction sent"));
  EXPECT_TRUE(ui_.shows("Hash: 0123456789...cdefghij"));
  EXPECT_FALSE(gui_->last_sent_tx.take().has_value());

  ui_.click("Copy");
  clock_.advance(19900ms);
  frame();
  EXPECT_TRUE(ui_.shows("✅ Transaction sent"));
  EXPECT_EQ(ui_.clipboard(), "0123456789abcdefghij");  // the whole text, not the shortened one

  clock_.advance(100ms);
  frame();
  EXPECT_FALSE(ui_.shows("✅ Transaction sent"));
  EXPECT_FALSE(gui_->banner_tx_hash.has_value());
  clock_.advance(1s);
  frame();
  EXPECT_FALSE(ui_.shows("✅ Transaction sent"));
}

TEST_F(WindowTest, BannerShortensLongHashesOnlyAndShowsEachOutcomeAsItIs) {
  struct Case {
    const char* name;
    Outcome outcome;
    std::string text;
    std::vector<std::string> shown;
    gui::Colour colour;  // of the first shown text
  };
  const std::string s18 = "abcdefghij12345678";
  const Case cases[] = {
      {"18 characters whole", Outcome::success, s18, {"✅ Transaction sent", "Hash: " + s18}, gui::colours::kBannerGreen},
      {"19 characters cut", Outcome::success, s18 + "9", {"✅ Transaction sent", "Hash: abcdefghij...23456789"},
       gui::colours::kBannerGreen},
      // Cut on code points: ten ü are twenty bytes.
      {"cut between code points", Outcome::success, "üüüüüüüüüü" + s18,
       {"Hash: üüüüüüüüüü...12345678"}, gui::colours::kBannerGreen},
      {"failure in red, whole", Outcome::failure, "❌ Invalid ORVO value: 'x'. Please enter a valid number.",
       {"❌ Invalid ORVO value: 'x'. Please enter a valid number."}, gui::colours::kRed},
      {"notice whole", Outcome::notice, "Deployed: 0x1111111111111111111111111111111111111111",
       {"Deployed: 0x1111111111111111111111111111111111111111"}, gui::colours::kBannerGreen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui_->last_sent_tx.post(Notice{c.outcome, c.text, clock_.now()});
    frame();
    for (const auto& text : c.shown) EXPECT_TRUE(ui_.shows(text)) << text;
    const auto* first = ui_.first(c.shown.front());
    ASSERT_NE(first, nullptr);
    if (c.outcome != Outcome::success) {
      EXPECT_EQ(first->text_options.colour, c.colour);
      EXPECT_FALSE(ui_.shows("✅ Transaction sent"));
    } else {
      EXPECT_EQ(ui_.first("✅ Transaction sent")->text_options.colour, c.colour);
    }
  }
}

TEST_F(WindowTest, SuccessWindowTakesItsSlotAndTitlesFailuresAsFailures) {
  gui_->success_dialog.post(
      gui::SuccessDialog{Outcome::success, "NFT Transferred", "Token 7 moved", {{"Token ID", "7"}, {"To", "0xabc"}}});
  frame();
  ASSERT_EQ(ui_.windows(), std::vector<std::string>{"success"});
  EXPECT_EQ(ui_.first("✅ Success!")->kind, ItemKind::window);
  EXPECT_TRUE(ui_.shows("NFT Transferred"));
  EXPECT_TRUE(ui_.shows("Token ID:"));
  EXPECT_TRUE(success_body_holds(ui_, "✅"));
  EXPECT_FALSE(success_body_holds(ui_, "❌"));

  // A click on a value or its button copies the value, never the label.
  ui_.click("0xabc");
  frame();
  EXPECT_EQ(ui_.clipboard(), "0xabc");
  ui_.click("📋", 0);
  frame();
  EXPECT_EQ(ui_.clipboard(), "7");

  // A failure posted while the window is open replaces its content and title.
  gui_->success_dialog.post(gui::SuccessDialog{Outcome::failure, "Transfer failed", "not the owner", {}});
  frame();
  EXPECT_TRUE(ui_.shows("❌ Failed"));
  EXPECT_FALSE(ui_.shows("✅ Success!"));
  EXPECT_TRUE(ui_.shows("Transfer failed"));
  EXPECT_FALSE(ui_.shows("Details:"));  // no details: no frame for them
  EXPECT_TRUE(success_body_holds(ui_, "❌"));
  EXPECT_FALSE(success_body_holds(ui_, "✅")) << "a failure shows no success mark";

  ui_.click("Close");
  frame();
  EXPECT_FALSE(gui_->show_success_dialog);
  frame();
  EXPECT_TRUE(ui_.windows().empty());
}

TEST_F(WindowTest, TabBarSelectsTheViewAndTheStatusLineFollowsTheStatistics) {
  frame();
  const std::vector<std::string> tabs = {"🏠 Dashboard", "💼 Wallets",  "⛏️ Mining",
                                         "🌐 Network",   "💾 Mempool", "📊 Explorer"};
  for (const auto& tab : tabs) {
    const auto* item = ui_.first(tab);
    ASSERT_NE(item, nullptr) << tab;
    EXPECT_EQ(item->kind, ItemKind::selectable);
    EXPECT_EQ(item->panel, "top");
    EXPECT_EQ(item->selected, tab == tabs.front());
  }
  // The view follows in the frame of the click; the tab shows selected from the next.
  ui_.click("📊 Explorer");
  frame();
  EXPECT_EQ(gui_->current_tab, gui::Tab::Explorer);
  EXPECT_TRUE(ui_.shows("📊 Blockchain Explorer"));
  frame();
  EXPECT_TRUE(ui_.first("📊 Explorer")->selected);
  EXPECT_TRUE(ui_.shows("🔄 Syncing"));
  EXPECT_EQ(ui_.first("🔄 Syncing")->text_options.colour, gui::colours::kYellow);
  EXPECT_TRUE(ui_.shows("Recent Activity:"));
  EXPECT_TRUE(ui_.shows("No recent transactions"));
}

}  // namespace
}  // namespace gui_test
