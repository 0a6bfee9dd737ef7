#include "gui/windows/dialog_windows.hpp"

namespace orvochain_fullnode_wallet::gui {

void show_storage_settings_window(FullNodeWalletGUI& gui, Ui& ui) {
  const FloatingWindowOptions options{.title = "⚙️ Storage Settings", .id = "storage_settings", .initial_width = 400};
  if (ui.begin_window(options, gui.show_storage_settings)) {
    ui.heading("NFT Storage Configuration");
  }
  ui.end_window();
}

}  // namespace orvochain_fullnode_wallet::gui
