#include "gui/windows/dialog_windows.hpp"

namespace orvochain_fullnode_wallet::gui {

void show_export_window(FullNodeWalletGUI& gui, Ui& ui) {
  const FloatingWindowOptions options{.title = "🔑 Export Private Key", .id = "export"};
  if (ui.begin_window(options, gui.show_export_dialog)) {
    ui.heading("Wallet Private Key Information");
  }
  ui.end_window();
}

}  // namespace orvochain_fullnode_wallet::gui
