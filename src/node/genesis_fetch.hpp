// Fetching the network's genesis block from a peer (orvo_getBlockByNumber [0]):
// the full JSON form under "block", or a block rebuilt from summary keys.
// Log target "orvochain_fullnode_wallet::blockchain_node". Holds no lock.
#pragma once

#include <string_view>

#include "core/block.hpp"
#include "core/json.hpp"
#include "node/error.hpp"
#include "platform/http_client.hpp"

namespace orvochain_fullnode_wallet::genesis_fetch {

// The block as the peer gave it: read from "block" unchecked, or rebuilt from
// the summary (a hash that does not match the rebuilt header is only a warning).
[[nodiscard]] NodeResult<orvochain_core::Block> fetch_network_genesis(const orvo_platform::HttpClient& client,
                                                                      std::string_view endpoint);

// The same steps on a result value already received (no request).
[[nodiscard]] NodeResult<orvochain_core::Block> genesis_from_result(const orvochain_core::Json& result);

// Whether a fetched block may found this node's chain: height 0, previous hash
// of 64 "0", no transactions, the Sha256 variant, and a hash equal to the
// recomputed header hash.
[[nodiscard]] NodeResult<void> verify_network_genesis(const orvochain_core::Block& block);

}  // namespace orvochain_fullnode_wallet::genesis_fetch
