// The Network tab's peer buttons: a peer refresh followed by a sync, run on
// clones of the node's handles so the node stays free while peers answer; a
// closing window stops them at once. They report on standard output, show a
// failure in the window, and ask for a refresh when they end.
#pragma once

#include "gui/state.hpp"

namespace orvochain_fullnode_wallet::gui {

// "🔄 Refresh Peers".
void refresh_peer_discovery(FullNodeWalletGUI& gui);
// "☁️ Sync from Cloud": the same work, then the heights it reached.
void sync_from_cloud(FullNodeWalletGUI& gui);

}  // namespace orvochain_fullnode_wallet::gui
