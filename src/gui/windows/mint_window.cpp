#include "gui/windows/dialog_windows.hpp"

namespace orvochain_fullnode_wallet::gui {

void show_mint_window(FullNodeWalletGUI& gui, Ui& ui) {
  const FloatingWindowOptions options{.title = "🎨 Mint NFT", .id = "mint", .initial_width = 600};
  if (ui.begin_window(options, gui.show_mint_dialog)) {
    ui.heading("Mint New NFT - ORV-721 Standard");
  }
  ui.end_window();
}

}  // namespace orvochain_fullnode_wallet::gui
