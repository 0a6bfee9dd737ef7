// Read-only NFT listings: orvo_getAllCollections (every "ORV-721" contract with
// its summary) and orvo_getUserNFTs (the tokens one owner text holds across all
// collections). Open to every caller; malformed stored values fall back to the
// defaults of the storage layout and never fail a listing.
#pragma once

#include "rpc/method_table.hpp"

namespace orvochain_fullnode_wallet::rpc {

void register_nft_listing_methods(MethodTable& table);

[[nodiscard]] Json get_all_collections(const RpcCall& call);
[[nodiscard]] Json get_user_nfts(const RpcCall& call);

}  // namespace orvochain_fullnode_wallet::rpc
