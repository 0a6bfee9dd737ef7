#include "gui/windows/dialog_windows.hpp"

namespace orvochain_fullnode_wallet::gui {

void show_deploy_window(FullNodeWalletGUI& gui, Ui& ui) {
  const FloatingWindowOptions options{.title = "Deploy Smart Contract", .id = "deploy"};
  if (ui.begin_window(options, gui.show_deploy_dialog)) {
    ui.heading("Contract Deployment");
  }
  ui.end_window();
}

}  // namespace orvochain_fullnode_wallet::gui
