// Contract deployment: orvo_deployContract (a token contract, "ORV-20", from hex
// bytecode) and orvo_deployNFTCollection (an NFT collection, "ORV-721").
//
// Both write the contract account and its storage straight into the state and
// persist it before answering; a failed write is undone and answered as a
// failure. Only local callers without an Origin header may deploy (see
// write_access.hpp). A derived address that already holds an account is refused.
#pragma once

#include "rpc/method_table.hpp"

namespace orvochain_fullnode_wallet::rpc {

void register_deploy_methods(MethodTable& table);

[[nodiscard]] Json deploy_contract(const RpcCall& call);
[[nodiscard]] Json deploy_nft_collection(const RpcCall& call);

}  // namespace orvochain_fullnode_wallet::rpc
