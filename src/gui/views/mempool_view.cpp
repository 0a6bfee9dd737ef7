#include "gui/views/tab_views.hpp"

namespace orvochain_fullnode_wallet::gui {

void draw_mempool_view(FullNodeWalletGUI& /*gui*/, Ui& ui) { ui.heading("💾 Transaction Mempool"); }

}  // namespace orvochain_fullnode_wallet::gui
