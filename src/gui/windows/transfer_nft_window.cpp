#include "gui/windows/dialog_windows.hpp"

namespace orvochain_fullnode_wallet::gui {

void show_transfer_nft_window(FullNodeWalletGUI& gui, Ui& ui) {
  const FloatingWindowOptions options{.title = "📤 Transfer NFT",
                              .id = "transfer_nft",
                              .initial_width = 400,
                              .collapsible = false};
  if (ui.begin_window(options, gui.show_transfer_dialog)) {
    ui.heading("📤 Transfer NFT");
  }
  ui.end_window();
}

}  // namespace orvochain_fullnode_wallet::gui
