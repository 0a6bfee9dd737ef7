// The NFT transfer and burn jobs: one call into the NFT client each, the
// outcome in the Success! window (a failure under a failure title), then a
// refresh so the token list follows.
#pragma once

#include <cstdint>
#include <string>

#include "gui/state.hpp"

namespace orvochain_fullnode_wallet::gui {

// `to` is sent as given (the window has checked and normalised it).
void start_nft_transfer_job(FullNodeWalletGUI& gui, std::string collection, std::string from, std::string to,
                            std::uint64_t token_id);
void start_nft_burn_job(FullNodeWalletGUI& gui, std::string collection, std::string owner, std::uint64_t token_id);

}  // namespace orvochain_fullnode_wallet::gui
