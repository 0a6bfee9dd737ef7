#include "gui/views/tab_views.hpp"

namespace orvochain_fullnode_wallet::gui {

void draw_mining_view(FullNodeWalletGUI& /*gui*/, Ui& ui) { ui.heading("⛏️ Mining"); }

}  // namespace orvochain_fullnode_wallet::gui
