#include "gui/views/tab_views.hpp"

namespace orvochain_fullnode_wallet::gui {

void draw_explorer_nft_row(FullNodeWalletGUI& /*gui*/, Ui& /*ui*/) {}

}  // namespace orvochain_fullnode_wallet::gui
