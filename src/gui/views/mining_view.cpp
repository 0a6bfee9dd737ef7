// The Mining tab: the mining status, the mining controls and the staking panel
// (staking_panel.cpp).
#include "gui/jobs/mining_jobs.hpp"
#include "gui/status_rows.hpp"
#include "gui/views/staking_panel.hpp"
#include "gui/views/tab_views.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

// Without statistics the status reads a grey "Not Initialized"; the address row needs both
// statistics and a mining address.
void draw_mining_status(const FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("Mining Status");
  if (gui.network_stats) {
    draw_state_row(ui, "Status:", gui.network_stats->is_mining, "Active", "Inactive");
  } else {
    ScopedRow row(ui);
    ui.label("Status:");
    ui.coloured("Not Initialized", colours::kGrey);
  }
  if (gui.network_stats && gui.network_stats->mining_address) {
    ScopedRow row(ui);
    ui.label("Mining Address:");
    ui.label(*gui.network_stats->mining_address);
  }
}

// The combo box's face: the name of the chosen wallet, if it is listed.
std::string chosen_miner_name(const FullNodeWalletGUI& gui) {
  // A linear search by address text; an empty or unmatched mining_address_input falls back to the
  // placeholder.
  for (const auto& w : gui.wallets) {
    if (w.address.text() == gui.mining_address_input) return w.name;
  }
  return "Select wallet...";
}

void draw_mining_wallet_selector(FullNodeWalletGUI& gui, Ui& ui) {
  ScopedRow row(ui);
  ui.label("Select wallet to mine:");
  // end_combo is reached only when begin_combo returned true.
  if (!ui.begin_combo("mining_wallet", chosen_miner_name(gui))) return;
  for (const auto& w : gui.wallets) {
    // Ids come from the address, so two wallets with the same name stay distinct widgets.
    ScopedId id(ui, w.address.text());
    const bool selected = gui.mining_address_input == w.address.text();
    // Clicking the entry already chosen changes nothing.
    if (ui.selectable(w.name, selected) && !selected) gui.mining_address_input = w.address.text();
  }
  ui.end_combo();
}

// The start button has three states, checked in order: disabled while a start is running, disabled
// when the chosen wallet is the staking one, otherwise live.
void draw_start_mining(FullNodeWalletGUI& gui, Ui& ui) {
  ScopedRow row(ui);
  if (gui.mining_starting) {
    ui.button("🚀 Start Mining", {.enabled = false});
    ui.label("⏳ Starting mining...");
    return;
  }
  // staking_wallet is optional, so when it is unset the comparison is false and mining stays
  // allowed.
  if (gui.is_staking && gui.staking_wallet == gui.mining_address_input) {
    ui.button("🚀 Start Mining", {.enabled = false});
    ui.coloured("⚠️ Cannot mine while this wallet is staking", colours::kYellow);
    return;
  }
  if (!ui.button("🚀 Start Mining")) return;
  orvo_log::println("🔍 Start Mining button clicked");
  orvo_log::println("🔍 mining_address_input: '{}'", gui.mining_address_input);
  if (gui.mining_address_input.empty()) {
    const std::string line = "❌ No mining address selected";
    orvo_log::print_line(line);
    // An empty choice is reported as a failure notice stamped with the GUI clock, besides the log
    // line.
    gui.last_sent_tx.post(Notice{Outcome::failure, line, gui.clock().now()});
    return;
  }
  start_mining(gui, gui.mining_address_input);
}

// Order matters: without statistics only Refresh is offered; while mining only Stop; with no
// wallets only the link to the Wallets tab.
void draw_mining_controls(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("Mining Controls");
  if (!gui.network_stats) {
    ui.label("⚠️ Network not initialized. Please refresh.");
    if (ui.button("🔄 Refresh")) gui.refresh_data();
    return;
  }
  if (gui.network_stats->is_mining) {
    if (ui.button("⛏️ Stop Mining")) stop_mining(gui);
    return;
  }
  if (gui.wallets.empty()) {
    ui.label("⚠️ No wallets available. Create a wallet first!");
    if (ui.link("Go to Wallets tab")) gui.current_tab = Tab::Wallets;
    return;
  }
  draw_mining_wallet_selector(gui, ui);
  draw_start_mining(gui, ui);
}

}  // namespace

void draw_mining_view(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("⛏️ Mining");
  {
    ScopedGroupFrame frame(ui);
    draw_mining_status(gui, ui);
  }
  ui.separator();
  {
    ScopedGroupFrame frame(ui);
    draw_mining_controls(gui, ui);
  }
  ui.separator();
  // This last frame lives until the function returns, so the staking panel is drawn inside it.
  ScopedGroupFrame frame(ui);
  draw_staking_panel(gui, ui);
}

}  // namespace orvochain_fullnode_wallet::gui
