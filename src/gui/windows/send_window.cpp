#include "gui/windows/dialog_windows.hpp"

namespace orvochain_fullnode_wallet::gui {

void show_send_window(FullNodeWalletGUI& gui, Ui& ui) {
  const FloatingWindowOptions options{.title = "💸 Send Transaction", .id = "send"};
  if (ui.begin_window(options, gui.show_send_dialog)) {
    ui.heading("💸 Send Transaction");
  }
  ui.end_window();
}

}  // namespace orvochain_fullnode_wallet::gui
