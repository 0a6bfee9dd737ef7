// The Dashboard tab: network status, the blocks-per-minute plot and the latest
// blocks. The plot's sampling is the only state this view changes.
#include <fmt/format.h>

#include <algorithm>

#include "gui/status_rows.hpp"
#include "gui/text_cuts.hpp"
#include "gui/views/tab_views.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

constexpr double kSampleSeconds = 10.0;
constexpr std::size_t kMaxPlotPoints = 50;

void draw_dashboard_status(const NetworkStats& stats, Ui& ui) {
  ui.heading("📊 Network Status");
  draw_value_row(ui, "Local Height:", stats.local_height);
  draw_value_row(ui, "Network Height:", stats.network_height);
  draw_value_row(ui, "Pending Transactions:", stats.pending_transactions);
  draw_state_row(ui, "Mining Status:", stats.is_mining, "Active", "Inactive");
}

// The first frame with statistics sets the base: the time the plot's x counts
// from and the height the first rate compares with, so a long chain does not
// start the plot with one huge rate. From then on, one point at the first frame
// 10 s or more after the previous sample: x is the minutes since the base, y
// the blocks per minute since the previous sample (0 when the height went
// down).
void sample_mining_rate(FullNodeWalletGUI& gui) {
  if (!gui.network_stats) return;
  const Instant now = gui.clock().now();
  const std::uint64_t h = std::max(gui.network_stats->local_height, gui.network_stats->network_height);
  if (!gui.plot_started_at) {
    gui.plot_started_at = now;
    gui.last_plot_sample_at = now;
    gui.last_plot_height = h;
    return;
  }
  const double elapsed = seconds_between(gui.last_plot_sample_at, now);
  if (elapsed < kSampleSeconds) return;
  const std::uint64_t gained = h >= gui.last_plot_height ? h - gui.last_plot_height : 0;
  gui.mining_history.emplace_back(seconds_between(*gui.plot_started_at, now) / 60.0,
                                  static_cast<double>(gained) / elapsed * 60.0);
  if (gui.mining_history.size() > kMaxPlotPoints) gui.mining_history.erase(gui.mining_history.begin());
  gui.last_plot_sample_at = now;
  gui.last_plot_height = h;
}

void draw_mining_figures_row(const FullNodeWalletGUI& gui, Ui& ui) {
  const NetworkStats& stats = *gui.network_stats;
  ScopedRow row(ui);
  ui.label(fmt::format("Current Height: {}", stats.network_height));
  ui.separator();
  ui.label(fmt::format("Peers: {}", stats.peer_count));
  ui.separator();
  if (!gui.mining_history.empty()) {
    ui.label(fmt::format("Current Rate: {:.2f} blocks/min", gui.mining_history.back().second));
  }
}

void draw_mining_performance(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("📈 Mining Performance");
  sample_mining_rate(gui);
  ui.line_plot("mining_rate", gui.mining_history, PlotOptions{.height = 200});
  if (gui.network_stats) draw_mining_figures_row(gui, ui);
}

void draw_recent_blocks(const FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("📦 Recent Blocks");
  ScopedScrollArea scroll(ui, "recent_blocks");
  if (gui.latest_blocks.empty()) {
    ui.label("No blocks yet - blockchain is empty");
    return;
  }
  for (const auto& block : gui.latest_blocks) {
    {
      ScopedRow row(ui);
      ui.label(fmt::format("Block {}", block.height));
      ui.label("Hash: " + head_with_dots(block.hash, 8, /*always_dots=*/true));
      ui.label(fmt::format("Txs: {}", block.transaction_count));
    }
    ui.separator();
  }
}

}  // namespace

void draw_dashboard_view(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("🏠 Dashboard");
  if (gui.network_stats) {
    ScopedGroupFrame frame(ui);
    draw_dashboard_status(*gui.network_stats, ui);
  }
  {
    ScopedGroupFrame frame(ui);
    draw_mining_performance(gui, ui);
  }
  ScopedGroupFrame frame(ui);
  draw_recent_blocks(gui, ui);
}

}  // namespace orvochain_fullnode_wallet::gui
