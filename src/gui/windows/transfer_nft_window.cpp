// The Transfer NFT window, opened from a token of the Explorer's NFT row. Its
// buttons set this frame's requests; after the window is drawn a transfer
// request starts the transfer job and a close request closes the window. A
// recipient that is not an address is refused in the window.
#include <fmt/format.h>

#include <string>

#include "core/unicode_text.hpp"
#include "crypto/address.hpp"
#include "gui/jobs/nft_transfer_jobs.hpp"
#include "gui/recipient_row.hpp"
#include "gui/windows/dialog_windows.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

struct TransferRequests {
  bool transfer_requested = false;
  bool close_requested = false;
  std::string to;  // the recipient as the chain writes it
};

TransferRequests draw_transfer_nft_window(FullNodeWalletGUI& gui, Ui& ui) {
  TransferRequests requests;
  ui.heading("Transfer NFT to another address");
  ui.space(10);
  if (!gui.selected_token_id) return requests;
  ui.label(fmt::format("NFT Token ID: #{}", *gui.selected_token_id));
  ui.space(10);
  draw_recipient_row(ui, "nft_transfer_to", gui.nft_transfer_to);
  if (gui.nft_transfer_error) {
    ui.label(*gui.nft_transfer_error, {.colour = colours::kRed, .wrap = true, .keep_in_view = true});
  }
  ui.space(10);
  ScopedRow row(ui);
  if (ui.button("✅ Transfer") && !gui.nft_transfer_to.empty() && gui.nft_transfer_collection &&
      gui.nft_transfer_from) {
    // The chain compares addresses byte for byte: send the one form it keeps.
    if (auto to = orvochain_crypto::Address::from_hex(orvochain_core::trim_white_space(gui.nft_transfer_to))) {
      requests.to = to->text();
      requests.transfer_requested = true;
      requests.close_requested = true;
    } else {
      gui.nft_transfer_error = "❌ Invalid recipient address: " + gui.nft_transfer_to;
    }
  }
  if (ui.button("❌ Cancel")) requests.close_requested = true;
  return requests;
}

void apply_transfer_requests(FullNodeWalletGUI& gui, TransferRequests requests) {
  if (requests.transfer_requested && gui.selected_token_id && gui.nft_transfer_collection && gui.nft_transfer_from) {
    start_nft_transfer_job(gui, *gui.nft_transfer_collection, *gui.nft_transfer_from, std::move(requests.to),
                           *gui.selected_token_id);
  }
  if (!requests.close_requested) return;
  // The token stays selected; the rest of the request goes.
  gui.show_transfer_dialog = false;
  gui.nft_transfer_to.clear();
  gui.nft_transfer_collection.reset();
  gui.nft_transfer_from.reset();
  gui.nft_transfer_error.reset();
}

}  // namespace

void show_transfer_nft_window(FullNodeWalletGUI& gui, Ui& ui) {
  // Wide enough for a whole address in the recipient field.
  const FloatingWindowOptions options{.title = "📤 Transfer NFT",
                                      .id = "transfer_nft",
                                      .initial_width = 540,
                                      .min_width = 540,
                                      .collapsible = false,
                                      .fit_content = true};
  TransferRequests requests;
  if (ui.begin_window(options, gui.show_transfer_dialog)) requests = draw_transfer_nft_window(gui, ui);
  ui.end_window();
  apply_transfer_requests(gui, std::move(requests));
}

}  // namespace orvochain_fullnode_wallet::gui
