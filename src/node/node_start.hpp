// The node-start task: start-up hands it the node's shared handle; it holds
// the node's lock for the whole of BlockchainNode::start and logs a failure.
#pragma once

#include <thread>

#include "node/background_tasks.hpp"
#include "node/blockchain_node.hpp"

namespace orvochain_fullnode_wallet::node_start {

// Starts the task on a thread of its own. The caller keeps the thread and does
// not wait for it; destroying it waits for start to return (start's requests are
// bounded by the HTTP client's timeout).
[[nodiscard]] std::jthread spawn_node_start(SharedBlockchainNode node,
                                            background_tasks::StartOptions options = {});

}  // namespace orvochain_fullnode_wallet::node_start
