// A sync on demand (the window's sync buttons): clones of the node's handles are
// taken under its lock, the peer refresh and the sync run without it, so a
// manual sync never keeps the node from other callers while peers answer.
#pragma once

#include <stop_token>

#include "node/blockchain_node.hpp"
#include "node/pull_sync.hpp"

namespace orvochain_fullnode_wallet::manual_sync {

struct SyncSource {
  blockchain_node::SharedPeerDiscovery discovery;
  pull_sync::SyncHandles handles;
};

// Call with the node's lock held; quick (copies handles only).
[[nodiscard]] SyncSource sync_source(const BlockchainNode& node);

// Refreshes the peer list and syncs with it; logs nothing of its own. A stop
// request ends it at once, requests under way included.
[[nodiscard]] NodeResult<void> manual_sync(const SyncSource& source, std::stop_token stop = {});

}  // namespace orvochain_fullnode_wallet::manual_sync
