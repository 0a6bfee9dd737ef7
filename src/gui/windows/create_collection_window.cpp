#include "gui/windows/dialog_windows.hpp"

namespace orvochain_fullnode_wallet::gui {

void show_create_collection_window(FullNodeWalletGUI& gui, Ui& ui) {
  const FloatingWindowOptions options{.title = "📁 Create NFT Collection", .id = "create_collection", .initial_width = 500};
  if (ui.begin_window(options, gui.show_create_collection_dialog)) {
    ui.heading("Create New ORV-721 Collection");
  }
  ui.end_window();
}

}  // namespace orvochain_fullnode_wallet::gui
