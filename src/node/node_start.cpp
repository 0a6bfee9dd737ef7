/*
 * Starts a node in two phases. start_local runs under the node's lock: it marks the runtime
 * started, starts the RPC listener, installs a started P2P identity, and gathers a NetworkStart.
 * run_network_start needs no node lock: it refreshes peers, registers this node's endpoint, and
 * spawns the registration and sync tasks, checking the stop token between steps. start runs both
 * phases on the calling thread. spawn_node_start runs them on a jthread and releases the node's
 * lock between the phases.
 */
#include "node/node_start.hpp"

#include <exception>
#include <utility>

#include "node/pull_sync.hpp"
#include "platform/http_client.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet {
namespace {

constexpr std::string_view kTarget = "orvochain_fullnode_wallet::blockchain_node";

}  // namespace

namespace blockchain_node {

background_tasks::NodeRuntime& BlockchainNode::runtime() {
  // Created on first use and then kept for the node's life.
  if (!runtime_) runtime_ = std::make_shared<background_tasks::NodeRuntime>();
  return *runtime_;
}

NodeResult<void> BlockchainNode::start() { return start(background_tasks::StartOptions{}); }

NodeResult<void> BlockchainNode::start(const background_tasks::StartOptions& options) {
  auto local = node_start::start_local(*this, options);
  if (!local) return std::unexpected(local.error());
  // No stop token is passed, so this network phase cannot be cancelled. nullopt means the node was
  // already started, so nothing runs and the call succeeds.
  if (*local) node_start::run_network_start(**local);
  return {};
}

}  // namespace blockchain_node

namespace node_start {

NodeResult<std::optional<NetworkStart>> start_local(BlockchainNode& node,
                                                    const background_tasks::StartOptions& options) {
  background_tasks::NodeRuntime& tasks = node.runtime();
  // A second start would bind the port again and double every task.
  if (tasks.started()) {
    orvo_log::warn(kTarget, "Blockchain node is already started");
    return std::nullopt;
  }
  // Marked before anything can fail. After a failure below, a second start is still turned away as
  // already started.
  tasks.mark_started();
  orvo_log::info(kTarget, "🔄 Starting blockchain node...");

  // The listener runs on its own threads from here on, also for port 0.
  rpc::RpcServerOptions rpc_options;
  rpc_options.bind_address = options.rpc_bind_address;
  bool listening = false;
  if (auto server = rpc::RpcServer::start(node.chain(), node.rpc_port(), rpc_options)) {
    // The port actually bound is published, which differs from the configured one when that is 0.
    node.bound_rpc_port().publish((*server)->port());
    tasks.set_rpc_server(std::move(*server));
    listening = true;
  } else {
    // A listener failure is only logged: the node starts without RPC, and `listening` stays false.
    orvo_log::error(kTarget, "RPC server failed: {}", server.error());
  }

  auto identity = P2PNetwork::create();
  // Returns before the P2P slot is filled, while the RPC server is already kept in the runtime.
  if (!identity) return std::unexpected(identity.error());
  identity->start();
  {
    auto slot = node.p2p_network()->lock();
    *slot = std::move(*identity);
  }

  orvo_log::info(kTarget, "✅ Blockchain node started successfully");
  orvo_log::info(kTarget, "🌐 RPC endpoint: http://0.0.0.0:{}", node.rpc_port());
  orvo_log::info(kTarget, "🌐 P2P network: Active");

  NetworkStart start{&tasks, node.peer_discovery(),
                     pull_sync::SyncHandles{node.http_client(), node.chain(), node.network_height(), node.fetch_budget()}, std::nullopt,
                     options};
  // Without a listener the address would send the registry's peers to a dead port.
  if (listening && node.rpc_port() != 0) start.endpoint = fmt::format("http://127.0.0.1:{}", node.rpc_port());
  return start;
}

void run_network_start(const NetworkStart& start, std::stop_token stop) {
  (void)start.discovery->refresh_peers();
  if (stop.stop_requested()) return;
  if (start.endpoint) {
    start.discovery->try_register_peer(*start.endpoint);
    if (stop.stop_requested()) return;
    // Re-registration is spawned only when there is an endpoint to register.
    start.runtime->spawn_re_registration(*start.endpoint, start.discovery, start.options.re_registration_pause);
  }
  start.runtime->spawn_initial_sync(start.discovery, start.handles);
  start.runtime->spawn_periodic_sync(start.discovery, start.handles, start.options.periodic_sync_pause);
}

std::jthread spawn_node_start(SharedBlockchainNode node, background_tasks::StartOptions options) {
  // The lambda holds its own copy of the shared node, keeping the node alive for the thread's
  // whole run.
  return std::jthread([node = std::move(node), options = std::move(options)](std::stop_token stop) {
    try {
      std::optional<NetworkStart> network;
      {
        auto guard = node->lock();
        auto local = start_local(*guard, options);
        if (!local) {
          orvo_log::error("orvochain_fullnode_wallet", "Failed to start blockchain node: {}", local.error().message);
          return;
        }
        network = std::move(*local);
      }
      // An already-started node has no network phase to run.
      if (!network) return;
      orvo_platform::CancelScope cancel(stop);
      run_network_start(*network, stop);
    } catch (const std::exception& e) {
      // Any exception ends only this thread, after it is logged.
      orvo_log::error("orvochain_fullnode_wallet", "Failed to start blockchain node: {}", e.what());
    }
  });
}

}  // namespace node_start
}  // namespace orvochain_fullnode_wallet
