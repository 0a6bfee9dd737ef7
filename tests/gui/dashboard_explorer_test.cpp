// The Dashboard's plot sampling and rows, and the Explorer's block cards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window_fixture.hpp"

namespace gui_test {
namespace {

using gui::ItemKind;

std::vector<gui::PlotPoint> plotted(const gui::RecordingUi& ui) {
  for (const auto& item : ui.items()) {
    if (item.kind == ItemKind::plot) return item.points;
  }
  ADD_FAILURE() << "no plot drawn";
  return {};
}

bool shows_a_rate(const gui::RecordingUi& ui) {
  for (const auto& item : ui.items()) {
    if (item.text.starts_with("Current Rate: ")) return true;
  }
  return false;
}

// The constructor's refresh waits in the runner's queue and never delivers:
// the test sets the statistics the plot samples, as a refresh would.
class DashboardTest : public WindowTest {
 protected:
  DashboardTest() : WindowTest(gui::JobRunner::Mode::on_demand) {}
  void heights(std::uint64_t local, std::uint64_t network) {
    if (!gui_->network_stats) gui_->network_stats.emplace();
    gui_->network_stats->local_height = local;
    gui_->network_stats->network_height = network;
  }
};

TEST_F(DashboardTest, PlotStartsAtTheFirstStatisticsAndRunsForwardInTime) {
  // Before any statistics nothing is sampled, however long the wait.
  clock_.advance(60s);
  frame();
  EXPECT_TRUE(plotted(ui_).empty());

  // The first statistics set the base: a chain already at 6000 blocks gives no
  // point and no rate.
  heights(6000, 0);
  frame();
  EXPECT_TRUE(plotted(ui_).empty());
  EXPECT_FALSE(shows_a_rate(ui_));
  EXPECT_TRUE(ui_.shows("Current Height: 0"));  // the network height, even below the local one
  clock_.advance(9999ms);
  frame();
  EXPECT_TRUE(plotted(ui_).empty());

  // Two blocks in the 10 s since the base: 12 per minute.
  heights(6002, 0);
  clock_.advance(1ms);
  frame();
  ASSERT_EQ(plotted(ui_).size(), 1u);
  EXPECT_DOUBLE_EQ(plotted(ui_)[0].first, 10.0 / 60.0);
  EXPECT_DOUBLE_EQ(plotted(ui_)[0].second, 12.0);
  EXPECT_TRUE(ui_.shows("Current Rate: 12.00 blocks/min"));

  // The larger height counts, against the previous sample; x counts from the
  // base: one block in the next 10 s is 6 per minute, 20 s in.
  heights(6000, 6003);
  clock_.advance(10s);
  frame();
  EXPECT_DOUBLE_EQ(plotted(ui_).back().first, 20.0 / 60.0);
  EXPECT_TRUE(ui_.shows("Current Rate: 6.00 blocks/min"));

  // A height that went down gives 0, never a negative rate.
  heights(10, 10);
  clock_.advance(10s);
  frame();
  EXPECT_DOUBLE_EQ(plotted(ui_).back().second, 0.0);

  // Time on another tab: the next Dashboard frame takes one sample over it all.
  ui_.click("⛏️ Mining");
  frame();
  clock_.advance(60s);
  frame();
  heights(70, 70);
  ui_.click("🏠 Dashboard");
  frame();
  frame();
  const auto points = plotted(ui_);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_DOUBLE_EQ(points.back().first, 1.5);
  EXPECT_DOUBLE_EQ(points.back().second, 60.0);
  for (std::size_t i = 1; i < points.size(); ++i) EXPECT_GT(points[i].first, points[i - 1].first) << i;
}

TEST_F(DashboardTest, PlotKeepsTheLastFiftySamplesAndWaitsForStatistics) {
  // The base at height 0; sample k adds 2k - 1 blocks in 10 s: (2k - 1) * 6
  // blocks per minute, k * 10 s after the base.
  for (std::uint64_t k = 0; k <= 51; ++k) {
    heights(k * k, 0);
    frame();
    clock_.advance(10s);
  }
  const auto points = plotted(ui_);
  ASSERT_EQ(points.size(), 50u);
  EXPECT_DOUBLE_EQ(points.front().first, 20.0 / 60.0);  // sample 2; sample 1 is gone
  EXPECT_DOUBLE_EQ(points.front().second, 18.0);
  EXPECT_DOUBLE_EQ(points.back().first, 510.0 / 60.0);  // sample 51
  EXPECT_DOUBLE_EQ(points.back().second, 606.0);
  EXPECT_EQ(gui_->last_plot_height, 2601u);

  // Without statistics no sample is taken and no figures row is drawn; the
  // plot keeps what it has.
  gui_->network_stats.reset();
  clock_.advance(30s);
  frame();
  EXPECT_EQ(plotted(ui_).size(), 50u);
  EXPECT_FALSE(ui_.shows("Mining Status:"));
  EXPECT_FALSE(shows_a_rate(ui_));
}

TEST_F(WindowTest, DashboardAndExplorerShowTheChainNewestFirst) {
  frame();
  env_.mine(3);
  ui_.press_f5();
  frame();
  EXPECT_TRUE(ui_.shows("📊 Network Status"));
  EXPECT_TRUE(ui_.shows("Local Height:"));
  EXPECT_TRUE(ui_.shows("3"));
  EXPECT_EQ(ui_.first("Inactive")->text_options.colour, gui::colours::kRed);

  // Recent Blocks: one row per block, newest first, each followed by a separator.
  std::vector<std::string> rows;
  for (const auto& text : ui_.labels()) {
    if (text.starts_with("Block ")) rows.push_back(text);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"Block 3", "Block 2", "Block 1", "Block 0"}));
  const std::string top_hash = gui_->latest_blocks.front().hash;
  EXPECT_TRUE(ui_.shows("Hash: " + top_hash.substr(0, 8) + "..."));
  EXPECT_TRUE(ui_.shows("Txs: 0"));

  ui_.click("📊 Explorer");
  frame();
  frame();
  EXPECT_TRUE(ui_.shows("📊 Blockchain Explorer"));
  EXPECT_TRUE(ui_.shows("Latest Blocks"));
  EXPECT_TRUE(ui_.shows("Hash: " + top_hash.substr(0, 16) + "..."));
  EXPECT_TRUE(ui_.shows("Transactions: 0"));
  EXPECT_TRUE(ui_.shows("Miner: 0x000000..."));
  EXPECT_TRUE(ui_.shows("Timestamp: " + std::to_string(gui_->latest_blocks.front().timestamp)));
}

TEST_F(WindowTest, BlockCardsShowShortTextsWhole) {
  frame();
  gui_->latest_blocks = {gui::BlockInfo{7, "0123456789abcdef", "0x123456", 1700000000, 2},
                         gui::BlockInfo{6, "0123456", "0x1234567", -5, 0}};
  frame();
  EXPECT_TRUE(ui_.shows("Hash: 01234567..."));  // recent rows: 8 characters, dots always
  EXPECT_TRUE(ui_.shows("Hash: 0123456..."));
  ui_.click("📊 Explorer");
  frame();
  frame();
  EXPECT_TRUE(ui_.shows("Hash: 0123456789abcdef"));  // 16 characters: whole, no dots
  EXPECT_TRUE(ui_.shows("Miner: 0x123456"));       // 8 characters: whole, no dots
  EXPECT_TRUE(ui_.shows("Miner: 0x123456..."));    // 9 characters: cut
  EXPECT_TRUE(ui_.shows("Timestamp: 1700000000"));
  EXPECT_TRUE(ui_.shows("Timestamp: -5"));
}

}  // namespace
}  // namespace gui_test
