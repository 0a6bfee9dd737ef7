// The storage-provider switch of the Storage Settings window.
#pragma once

#include "gui/state.hpp"

namespace orvochain_fullnode_wallet::gui {

// Prints the change and starts a job that switches the NFT client's storage
// service to `gui.selected_storage_provider`. Each job applies the provider of
// the last click, so the last click wins whatever order the jobs run in.
void update_storage_provider(FullNodeWalletGUI& gui);

}  // namespace orvochain_fullnode_wallet::gui
