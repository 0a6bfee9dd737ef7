// One frame of the window: FullNodeWalletGUI::update and the pieces it draws
// itself (top panel, tab bar, banner, status line, bottom panel).
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "gui/jobs/mining_jobs.hpp"
#include "gui/jobs/wallet_jobs.hpp"
#include "gui/refresh.hpp"
#include "gui/state.hpp"
#include "gui/text_cuts.hpp"
#include "gui/views/tab_views.hpp"
#include "gui/windows/dialog_windows.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTarget = "orvochain_fullnode_wallet::gui";
constexpr auto kRefreshInterval = 10s;
constexpr auto kBannerLifetime = 20s;
constexpr int kBannerLines = 4;
constexpr std::size_t kRecentActivity = 5;

struct TabEntry {
  Tab tab;
  std::string_view label;
};
constexpr std::array<TabEntry, 6> kTabs{{
    {Tab::Dashboard, "🏠 Dashboard"},
    {Tab::Wallets, "💼 Wallets"},
    {Tab::Mining, "⛏️ Mining"},
    {Tab::Network, "🌐 Network"},
    {Tab::Mempool, "💾 Mempool"},
    {Tab::Explorer, "📊 Explorer"},
}};

void draw_tab_bar(FullNodeWalletGUI& gui, Ui& ui) {
  ScopedScrollArea scroll(ui, "tab_bar", 0, /*horizontal=*/true);
  ScopedRow row(ui);
  for (const auto& entry : kTabs) {
    if (ui.selectable(entry.label, gui.current_tab == entry.tab)) gui.current_tab = entry.tab;
  }
}

void draw_top_panel(FullNodeWalletGUI& gui, Ui& ui) {
  ui.begin_top_panel();
  {
    ScopedRow row(ui);
    ui.heading("🚀 OrvoChain Full Node Wallet");
    ui.begin_right_aligned();
    // The Refresh button leaves the 10-second timer as it is.
    if (ui.button("🔄 Refresh")) gui.refresh_data();
    ui.end_right_aligned();
  }
  ui.separator();
  draw_tab_bar(gui, ui);
  ui.end_top_panel();
}

// The banner shows the last posted result for 20 seconds: a sent transaction
// under "✅ Transaction sent" with its shortened hash, any other text wrapped
// beside the Copy button, in red when it reports a failure. Past a few lines
// the text is cut, so the tab stays in sight; Copy takes it whole.
void draw_banner(FullNodeWalletGUI& gui, Ui& ui) {
  if (!gui.banner_tx_hash || !gui.banner_shown_at) return;
  // A clock reading earlier than the instant counts as no time passed.
  if (gui.clock().now() - *gui.banner_shown_at >= kBannerLifetime) {
    gui.banner_tx_hash.reset();
    gui.banner_shown_at.reset();
    return;
  }
  const std::string& text = *gui.banner_tx_hash;
  {
    ScopedGroupFrame frame(ui);
    ScopedRow row(ui);
    switch (gui.banner_outcome) {
      case Outcome::success:
        ui.coloured("✅ Transaction sent", colours::kBannerGreen);
        ui.label("Hash: " + head_and_tail(text, 10, 8, "..."));
        break;
      case Outcome::notice:
        ui.label(text, {.colour = colours::kBannerGreen, .wrap = true, .max_lines = kBannerLines});
        break;
      case Outcome::failure:
        ui.label(text, {.colour = colours::kRed, .wrap = true, .max_lines = kBannerLines});
        break;
    }
    if (ui.button("Copy")) ui.set_clipboard(text);
  }
  ui.separator();
}

void draw_central_panel(FullNodeWalletGUI& gui, Ui& ui) {
  ui.begin_central_panel();
  draw_banner(gui, ui);
  // The tab scrolls under the banner, which stays where the user looks.
  ui.begin_tab_view();
  switch (gui.current_tab) {
    case Tab::Dashboard: draw_dashboard_view(gui, ui); break;
    case Tab::Wallets: draw_wallets_view(gui, ui); break;
    case Tab::Mining: draw_mining_view(gui, ui); break;
    case Tab::Network: draw_network_view(gui, ui); break;
    case Tab::Mempool: draw_mempool_view(gui, ui); break;
    case Tab::Explorer: draw_explorer_view(gui, ui); break;
  }
  ui.end_tab_view();
  ui.end_central_panel();
}

void draw_status_line(const FullNodeWalletGUI& gui, Ui& ui) {
  ScopedRow row(ui);
  ui.label("Status: ");
  if (!gui.network_stats) {
    ui.coloured("❌ Not Connected", colours::kRed);
    return;
  }
  const NetworkStats& s = *gui.network_stats;
  if (s.is_mining) {
    ui.coloured("⛏️ Mining", colours::kGreen);
  } else {
    ui.coloured("🔄 Syncing", colours::kYellow);
  }
  ui.separator();
  ui.label(fmt::format("Height: {} (network: {})", s.local_height, s.network_height));
  ui.separator();
  ui.label(fmt::format("Peers: {}", s.peer_count));
}

void draw_recent_activity(const FullNodeWalletGUI& gui, Ui& ui) {
  ScopedRow row(ui, /*wrap=*/true);
  ui.label("Recent Activity:");
  if (gui.recent_transactions.empty()) {
    ui.label("No recent transactions");
    return;
  }
  for (const auto& tx : gui.recent_transactions) {
    const std::string hash = head_and_tail(tx.hash, 6, 4, "…");
    if (tx.dropped) {
      ui.label(fmt::format("❌ {} (dropped)", hash));
      continue;
    }
    ui.label(fmt::format("{} {} ({} / {})", tx.is_final ? "✅" : "⏳", hash, tx.confirmations,
                         tx.required_confirmations));
  }
}

void draw_bottom_panel(const FullNodeWalletGUI& gui, Ui& ui) {
  ui.begin_bottom_panel();
  draw_status_line(gui, ui);
  ui.separator();
  draw_recent_activity(gui, ui);
  ui.end_bottom_panel();
}

// A sent transfer enters Recent Activity, newest first, so that the refresh
// follows it to its confirmation.
void follow_transaction(std::vector<RecentTx>& recent, const std::string& hash) {
  std::erase_if(recent, [&](const RecentTx& tx) { return tx.hash == hash; });
  recent.insert(recent.begin(), RecentTx{.hash = hash});
  if (recent.size() > kRecentActivity) recent.resize(kRecentActivity);
}

}  // namespace

void FullNodeWalletGUI::update(Ui& ui) {
  // One refresh at most per frame: the timer (strictly more than 10 s), F5 and
  // requests from jobs all come to the same refresh. F5 counts once per press.
  const Instant now = clock_.now();
  const bool timer_due = now - last_refresh > kRefreshInterval;
  const bool f5 = ui.f5_pressed();
  const bool asked = refresh_request_->exchange(false);
  if (timer_due || f5) {
    orvo_log::debug(kTarget, "Refresh asked by {}", f5 ? "F5" : "the timer");
    refresh_data();
    last_refresh = clock_.now();
  } else if (asked) {
    orvo_log::debug(kTarget, "Refresh asked by a job");
    refresh_data();
  }

  draw_top_panel(*this, ui);
  take_slots();
  draw_central_panel(*this, ui);

  if (show_send_dialog) show_send_window(*this, ui);
  if (show_export_dialog) show_export_window(*this, ui);
  if (show_deploy_dialog) show_deploy_window(*this, ui);
  if (show_create_collection_dialog) show_create_collection_window(*this, ui);
  if (show_mint_dialog) show_mint_window(*this, ui);
  if (show_storage_settings) show_storage_settings_window(*this, ui);
  if (show_success_dialog) show_success_window(*this, ui);
  if (show_transfer_dialog) show_transfer_nft_window(*this, ui);
  if (show_burn_dialog) show_burn_nft_window(*this, ui);

  draw_bottom_panel(*this, ui);
}

void FullNodeWalletGUI::take_slots() {
  if (auto notice = last_sent_tx.take()) {
    if (notice->outcome == Outcome::success) follow_transaction(recent_transactions, notice->text);
    banner_tx_hash = std::move(notice->text);
    banner_outcome = notice->outcome;
    banner_shown_at = notice->at;  // the poster's instant, not the moment of taking
  }
  if (auto dialog = success_dialog.take()) {
    success_outcome = dialog->outcome;
    success_title = std::move(dialog->title);
    success_message = std::move(dialog->message);
    success_details = std::move(dialog->details);
    show_success_dialog = true;
  }
  if (auto sent = collection_created.take()) clear_sent_collection_form(*this, *sent);
  if (auto sent = nft_minted.take()) clear_sent_mint_form(*this, *sent);
  take_wallet_job_outcomes(*this);
  take_mining_job_outcomes(*this);
  if (auto refreshed = refresh_results_.take()) apply_refresh(std::move(*refreshed));
}

}  // namespace orvochain_fullnode_wallet::gui
