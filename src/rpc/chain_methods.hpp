// Chain queries: orvo_getBlockchainInfo, orvo_getBlockByNumber, chain_getHeight,
// chain_getBlocks, chain_getBalance. Peers' pull-sync reads the first two, so
// their result shapes are a wire format between nodes.
#pragma once

#include "rpc/method_table.hpp"

namespace orvochain_fullnode_wallet::rpc {

void register_chain_methods(MethodTable& table);

[[nodiscard]] Json get_blockchain_info(const RpcCall& call);
[[nodiscard]] MethodResult get_block_by_number(const RpcCall& call);
[[nodiscard]] Json get_chain_height(const RpcCall& call);
[[nodiscard]] Json get_recent_blocks(const RpcCall& call);
[[nodiscard]] Json get_chain_balance(const RpcCall& call);

}  // namespace orvochain_fullnode_wallet::rpc
