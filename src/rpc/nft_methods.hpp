// NFT token methods on a collection's contract storage: orvo_mintNFT,
// orvo_transferNFT and orvo_burnNFT (layout in contract_storage.hpp).
//
// Each checks its parameters, then takes the chain store's lock once, checks the
// stored state (collection, supply, record, owner), writes, and persists before
// answering success; a failed write is undone and answered as a failure. Only
// local callers without an Origin header are served (write_access.hpp). A mint
// of an id whose record holds anything (a burned id's empty record aside) is
// refused with "Token already exists"; supply arithmetic is checked.
#pragma once

#include "rpc/method_table.hpp"

namespace orvochain_fullnode_wallet::rpc {

void register_nft_methods(MethodTable& table);

[[nodiscard]] Json mint_nft(const RpcCall& call);
[[nodiscard]] Json transfer_nft(const RpcCall& call);
[[nodiscard]] Json burn_nft(const RpcCall& call);

}  // namespace orvochain_fullnode_wallet::rpc
