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

// The owner's tokens as the node lists them; those it lists without metadata
// get it from the local copies of their metadata documents. The NFT client's
// lock is held for each call into it, not across both.
[[nodiscard]] NftResult<std::vector<NFTDisplayInfo>> load_owner_nfts(const SharedNftManager& nft_manager,
                                                                     const std::string& owner);

}  // namespace orvochain_fullnode_wallet::gui
