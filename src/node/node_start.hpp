// Node start: the RPC listener and the node's P2P identity under the node's
// lock, then, with the lock released, the network part: a peer refresh, the
// registration with the registry (with its address echo) and the
// re-registration, initial sync and periodic sync tasks. Keeping the network
// part outside the lock lets the window and the RPC-driven callers use the node
// while peers and the registry are slow to answer.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "node/background_tasks.hpp"
#include "node/blockchain_node.hpp"
#include "node/pull_sync.hpp"

namespace orvochain_fullnode_wallet::node_start {

// What the network part works with: clones of the node's shared handles. The
// runtime belongs to the node; whoever runs the network part keeps the node
// alive meanwhile (the node-start task holds its shared handle).
struct NetworkStart {
  background_tasks::NodeRuntime* runtime = nullptr;
  blockchain_node::SharedPeerDiscovery discovery;
  pull_sync::SyncHandles handles;
  std::optional<std::string> endpoint;  // this node's registration URL; none for RPC port 0
  background_tasks::StartOptions options;
};

// Under the node's lock: starts the listener (publishing its bound port) and
// the P2P identity. Nothing when the node was already started; fails only when
// the P2P identity cannot be built.
[[nodiscard]] NodeResult<std::optional<NetworkStart>> start_local(BlockchainNode& node,
                                                                  const background_tasks::StartOptions& options);

// Without the node's lock: refreshes the peers, registers, spawns the tasks.
// After a stop request it spawns nothing; requests under way end at once when
// the calling thread has a CancelScope on the same token.
void run_network_start(const NetworkStart& start, std::stop_token stop = {});

// Starts the node-start task on a thread of its own. The caller keeps the thread
// and does not wait for it; destroying it stops the network part and waits for
// it (its requests end at once).
[[nodiscard]] std::jthread spawn_node_start(SharedBlockchainNode node,
                                            background_tasks::StartOptions options = {});

}  // namespace orvochain_fullnode_wallet::node_start
