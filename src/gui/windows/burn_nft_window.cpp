// The Burn NFT window, opened from a token of the Explorer's NFT row. Its
// buttons set this frame's requests; after the window is drawn a burn request
// starts the burn job and a close request closes the window.
#include <fmt/format.h>

#include "gui/jobs/nft_transfer_jobs.hpp"
#include "gui/windows/dialog_windows.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

struct BurnRequests {
  bool burn_requested = false;
  bool close_requested = false;
};

BurnRequests draw_burn_nft_window(FullNodeWalletGUI& gui, Ui& ui) {
  BurnRequests requests;
  ui.heading("⚠️  Burn NFT (Permanent!)");
  ui.space(10);
  if (!gui.selected_token_id) return requests;
  ui.label(fmt::format("NFT Token ID: #{}", *gui.selected_token_id));
  ui.space(10);
  ui.coloured("⚠️ Warning: This action is permanent and cannot be undone!", colours::kRed);
  ui.space(10);
  ScopedRow row(ui);
  if (ui.button("🔥 Burn NFT") && gui.nft_burn_collection && gui.nft_burn_owner) {
    requests.burn_requested = true;
    requests.close_requested = true;
  }
  if (ui.button("❌ Cancel")) requests.close_requested = true;
  return requests;
}

void apply_burn_requests(FullNodeWalletGUI& gui, BurnRequests requests) {
  if (requests.burn_requested && gui.selected_token_id && gui.nft_burn_collection && gui.nft_burn_owner) {
    start_nft_burn_job(gui, *gui.nft_burn_collection, *gui.nft_burn_owner, *gui.selected_token_id);
  }
  if (!requests.close_requested) return;
  gui.show_burn_dialog = false;
  gui.nft_burn_collection.reset();
  gui.nft_burn_owner.reset();
}

}  // namespace

void show_burn_nft_window(FullNodeWalletGUI& gui, Ui& ui) {
  const FloatingWindowOptions options{.title = "🔥 Burn NFT",
                                      .id = "burn_nft",
                                      .initial_width = 400,
                                      .min_width = 400,
                                      .collapsible = false,
                                      .fit_content = true};
  BurnRequests requests;
  if (ui.begin_window(options, gui.show_burn_dialog)) requests = draw_burn_nft_window(gui, ui);
  ui.end_window();
  apply_burn_requests(gui, requests);
}

}  // namespace orvochain_fullnode_wallet::gui
