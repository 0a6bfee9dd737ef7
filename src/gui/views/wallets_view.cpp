#include "gui/views/tab_views.hpp"

namespace orvochain_fullnode_wallet::gui {

void draw_wallets_view(FullNodeWalletGUI& /*gui*/, Ui& ui) { ui.heading("💼 Wallets"); }

}  // namespace orvochain_fullnode_wallet::gui
