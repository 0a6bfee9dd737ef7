// The NFT data refresh: the chain's collections and the NFT owner's tokens
// (nft_owner.hpp) into the window's shared lists. Started after each refresh
// that lists a wallet; at most one runs at a time (NftRefreshGate).
#pragma once

#include <string>
#include <vector>

#include "gui/state.hpp"

namespace orvochain_fullnode_wallet::gui {

// Starts the job for `owner`, or marks that another is wanted when one runs.
void start_nft_data_refresh(FullNodeWalletGUI& gui, std::string owner);

// Fills in the metadata of tokens the node lists without it, from the local
// copies of their metadata documents. Holds the NFT client's lock meanwhile
// (local file reads only).
void attach_local_metadata(const SharedNftManager& nft_manager, std::vector<NFTDisplayInfo>& nfts);

}  // namespace orvochain_fullnode_wallet::gui
