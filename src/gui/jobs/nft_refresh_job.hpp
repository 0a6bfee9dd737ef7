// The NFT data refresh, started after each refresh that lists a wallet.
#pragma once

#include <string>

#include "gui/state.hpp"

namespace orvochain_fullnode_wallet::gui {

// Starts the job for `owner` (the first wallet of the list).
void start_nft_data_refresh(FullNodeWalletGUI& gui, std::string owner);

}  // namespace orvochain_fullnode_wallet::gui
