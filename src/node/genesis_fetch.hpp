// Fetching the network's genesis block from a peer (orvo_getBlockByNumber [0]):
// the full JSON form under "block", or a block rebuilt from summary keys.
// Log target "orvochain_fullnode_wallet::blockchain_node". Holds no lock.
#pragma once

#include <string_view>

#include "core/block.hpp"
#include "core/genesis_check.hpp"
#include "core/json.hpp"
#include "node/error.hpp"
#include "node/rpc_client.hpp"
#include "platform/http_client.hpp"

namespace orvochain_fullnode_wallet::genesis_fetch {

// The block as the peer gave it: read from "block" unchecked, or rebuilt from
// the summary (a hash that does not match the rebuilt header is only a warning).
// With `size`, the reply is taken only within its limit (rpc_client::ReplySize).
[[nodiscard]] NodeResult<orvochain_core::Block> fetch_network_genesis(const orvo_platform::HttpClient& client,
                                                                      std::string_view endpoint,
                                                                      rpc_client::ReplySize* size = nullptr);

// The same, as a candidate for the node's first chain: the header hash that a
// summary's rebuild computed for its warning is kept for the checks.
[[nodiscard]] NodeResult<orvochain_core::GenesisCandidate> fetch_genesis_candidate(
    const orvo_platform::HttpClient& client, std::string_view endpoint, rpc_client::ReplySize* size = nullptr);

// The same steps on a result value already received (no request).
[[nodiscard]] NodeResult<orvochain_core::GenesisCandidate> genesis_from_result(const orvochain_core::Json& result);

// Whether a fetched block may found this node's chain: no transactions, and
// the chain store's genesis rules (CheckedGenesis::check).
[[nodiscard]] NodeResult<orvochain_core::CheckedGenesis> verify_network_genesis(
    orvochain_core::GenesisCandidate candidate);

}  // namespace orvochain_fullnode_wallet::genesis_fetch
