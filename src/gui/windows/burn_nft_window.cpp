#include "gui/windows/dialog_windows.hpp"

namespace orvochain_fullnode_wallet::gui {

void show_burn_nft_window(FullNodeWalletGUI& gui, Ui& ui) {
  const FloatingWindowOptions options{.title = "🔥 Burn NFT", .id = "burn_nft", .initial_width = 400, .collapsible = false};
  if (ui.begin_window(options, gui.show_burn_dialog)) {
    ui.heading("🔥 Burn NFT");
  }
  ui.end_window();
}

}  // namespace orvochain_fullnode_wallet::gui
