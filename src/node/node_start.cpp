#include "node/node_start.hpp"

#include <exception>
#include <utility>

#include "node/pull_sync.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet {
namespace {

constexpr std::string_view kTarget = "orvochain_fullnode_wallet::blockchain_node";

}  // namespace

namespace blockchain_node {

background_tasks::NodeRuntime& BlockchainNode::runtime() {
  if (!runtime_) runtime_ = std::make_shared<background_tasks::NodeRuntime>();
  return *runtime_;
}

NodeResult<void> BlockchainNode::start() { return start(background_tasks::StartOptions{}); }

NodeResult<void> BlockchainNode::start(const background_tasks::StartOptions& options) {
  background_tasks::NodeRuntime& tasks = runtime();
  // A second start would bind the port again and double every task.
  if (tasks.started()) {
    orvo_log::warn(kTarget, "Blockchain node is already started");
    return {};
  }
  tasks.mark_started();
  orvo_log::info(kTarget, "🔄 Starting blockchain node...");

  // The listener runs on its own threads from here on, also for port 0.
  rpc::RpcServerOptions rpc_options;
  rpc_options.bind_address = options.rpc_bind_address;
  if (auto server = rpc::RpcServer::start(chain_, rpc_port_, rpc_options)) {
    tasks.set_rpc_server(std::move(*server));
  } else {
    orvo_log::error(kTarget, "RPC server failed: {}", server.error());
  }

  auto identity = P2PNetwork::create();
  if (!identity) return std::unexpected(identity.error());
  identity->start();
  {
    auto slot = p2p_network_->lock();
    *slot = std::move(*identity);
  }

  orvo_log::info(kTarget, "✅ Blockchain node started successfully");
  orvo_log::info(kTarget, "🌐 RPC endpoint: http://0.0.0.0:{}", rpc_port_);
  orvo_log::info(kTarget, "🌐 P2P network: Active");

  const pull_sync::SyncHandles handles{http_client_, chain_, network_height_};
  std::optional<std::string> endpoint;
  if (rpc_port_ != 0) endpoint = fmt::format("http://127.0.0.1:{}", rpc_port_);

  (void)peer_discovery_->refresh_peers();
  if (endpoint) {
    peer_discovery_->try_register_peer(*endpoint);
    tasks.spawn_re_registration(*endpoint, peer_discovery_, options.re_registration_pause);
  }
  tasks.spawn_initial_sync(peer_discovery_, handles);
  tasks.spawn_periodic_sync(peer_discovery_, handles, options.periodic_sync_pause);
  return {};
}

NodeResult<void> BlockchainNode::manual_sync() {
  std::vector<std::string> peers = peer_discovery_->refresh_peers();
  return pull_sync::sync_with_peer_list(std::move(peers), pull_sync::SyncHandles{http_client_, chain_, network_height_});
}

}  // namespace blockchain_node

namespace node_start {

std::jthread spawn_node_start(SharedBlockchainNode node, background_tasks::StartOptions options) {
  return std::jthread([node = std::move(node), options = std::move(options)] {
    try {
      auto guard = node->lock();
      if (auto r = guard->start(options); !r) {
        orvo_log::error("orvochain_fullnode_wallet", "Failed to start blockchain node: {}", r.error().message);
      }
    } catch (const std::exception& e) {
      orvo_log::error("orvochain_fullnode_wallet", "Failed to start blockchain node: {}", e.what());
    }
  });
}

}  // namespace node_start
}  // namespace orvochain_fullnode_wallet
