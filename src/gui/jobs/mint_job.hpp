// The mint job: mints one token through the NFT client (image and metadata
// stored first), reports the outcome in the banner (a failure as a failure) and
// reloads the owner's tokens into the window's list.
#pragma once

#include <cstdint>
#include <string>

#include "gui/state.hpp"

namespace orvochain_fullnode_wallet::gui {

// Starts the job for `form` (texts as typed) in `collection`, minted to
// `owner`; false when it could not start (start_job has reported it).
bool start_mint_job(FullNodeWalletGUI& gui, std::string collection, MintForm form, std::string owner,
                    std::uint64_t token_id);

}  // namespace orvochain_fullnode_wallet::gui
