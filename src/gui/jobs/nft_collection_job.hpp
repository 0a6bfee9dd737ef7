// The NFT collection job: deploys a collection through the NFT client, reports
// the outcome in the banner (a failure as a failure), notes the contract in the
// deployed list and renews the window's collection list.
#pragma once

#include <cstdint>
#include <string>

#include "gui/state.hpp"

namespace orvochain_fullnode_wallet::gui {

// Starts the job for `form` (texts as typed) with `creator` as owner; false
// when it could not start (start_job has reported it).
bool start_nft_collection_job(FullNodeWalletGUI& gui, CollectionForm form, std::string creator,
                              std::uint64_t max_supply, storage::StorageProvider storage_type);

}  // namespace orvochain_fullnode_wallet::gui
