#include "gui/views/tab_views.hpp"

namespace orvochain_fullnode_wallet::gui {

void draw_network_view(FullNodeWalletGUI& /*gui*/, Ui& ui) { ui.heading("🌐 Network"); }

}  // namespace orvochain_fullnode_wallet::gui
