// Fetching the network's genesis block from a peer (orvo_getBlockByNumber [0]):
// the full JSON form under "block", or a block rebuilt from summary keys.
// Log target "orvochain_fullnode_wallet::blockchain_node". Holds no lock.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/block.hpp"
#include "core/genesis_check.hpp"
#include "core/json.hpp"
#include "node/error.hpp"
#include "node/rpc_client.hpp"
#include "platform/http_client.hpp"

namespace orvochain_fullnode_wallet::genesis_fetch {

// The most memory a peer's genesis reply may take while it is read: its text
// with the JSON document read from it. A genesis block has no transactions
// and a header of hashes and an address; with its summary beside it, its
// reply is about a kilobyte of text and under 8 KiB once read. A reply that
// would take more is not one a peer of this system sends: it fails, cut
// where it passes this, as a reply without a genesis block does.
inline constexpr std::size_t kGenesisReplyBytes = 64u << 10;

// The block as the peer gave it: read from "block" unchecked, or rebuilt from
// the summary (a hash that does not match the rebuilt header is only a warning).
// The reply is taken only within kGenesisReplyBytes.
[[nodiscard]] NodeResult<orvochain_core::Block> fetch_network_genesis(const orvo_platform::HttpClient& client,
                                                                      std::string_view endpoint);

// The same, as a candidate for the node's first chain: the header hash that a
// summary's rebuild computed for its warning is kept for the checks. The reply
// is taken within the limit of `size` when one is given (rpc_client::ReplySize,
// which also tells what the reply took), else within kGenesisReplyBytes.
[[nodiscard]] NodeResult<orvochain_core::GenesisCandidate> fetch_genesis_candidate(
    const orvo_platform::HttpClient& client, std::string_view endpoint, rpc_client::ReplySize* size = nullptr);

// The same steps on a result value already received (no request).
[[nodiscard]] NodeResult<orvochain_core::GenesisCandidate> genesis_from_result(const orvochain_core::Json& result);

// Whether a fetched block may found this node's chain: no transactions, and
// the chain store's genesis rules (CheckedGenesis::check).
[[nodiscard]] NodeResult<orvochain_core::CheckedGenesis> verify_network_genesis(
    orvochain_core::GenesisCandidate candidate);

}  // namespace orvochain_fullnode_wallet::genesis_fetch
