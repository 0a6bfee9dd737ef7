/*
 * Runs a sync on demand from handles copied out of the node, so the peer refresh and the pull
 * happen without the node's lock.
 */
#include "node/manual_sync.hpp"

#include <optional>

#include "platform/http_client.hpp"

namespace orvochain_fullnode_wallet {

namespace manual_sync {

SyncSource sync_source(const BlockchainNode& node) {
  return SyncSource{node.peer_discovery(),
                    pull_sync::SyncHandles{node.http_client(), node.chain(), node.network_height(), node.fetch_budget()}};
}

NodeResult<void> manual_sync(const SyncSource& source, std::stop_token stop) {
  // A caller without a stop token keeps whatever cancel scope it runs in.
  std::optional<orvo_platform::CancelScope> cancel;
  // Only a stop token that can be signalled installs a scope cancelling requests under way.
  if (stop.stop_possible()) cancel.emplace(stop);
  std::vector<std::string> peers = source.discovery->refresh_peers();
  return pull_sync::sync_with_peer_list(std::move(peers), source.handles, stop);
}

}  // namespace manual_sync

NodeResult<void> blockchain_node::BlockchainNode::manual_sync() {
  namespace ms = ::orvochain_fullnode_wallet::manual_sync;
  // With no stop token passed, the sync runs to its end.
  return ms::manual_sync(ms::sync_source(*this));
}

}  // namespace orvochain_fullnode_wallet
