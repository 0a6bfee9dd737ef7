/*
 * Start-up helpers: logging setup, the start and headless log lines, and building the node and a
 * P2P identity, each wrapped in a shared mutex. There is also an endless loop for headless mode.
 * start_p2p_identity needs the handle from build_p2p_identity, so the build comes first.
 */
#include "node/startup.hpp"

#include <chrono>
#include <thread>

#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::startup {

void setup_logging() { orvo_log::init_from_env(); }

void log_start_line(const Args& args) {
  if (args.headless) {
    orvo_log::info(kTarget, "🚀 Starting OrvoChain Full Node Wallet (Headless Mode)");
  } else {
    orvo_log::info(kTarget, "🚀 Starting OrvoChain Full Node Wallet");
  }
}

// A creation failure is passed on unchanged; on success the node is moved into a shared mutex.
NodeResult<SharedBlockchainNode> build_node(std::uint16_t rpc_port) {
  auto node = BlockchainNode::create(rpc_port);
  if (!node) return std::unexpected(node.error());
  return std::make_shared<NodeMutex>(std::move(*node));
}

NodeResult<SharedP2PNetwork> build_p2p_identity() {
  auto identity = P2PNetwork::create();
  if (!identity) return std::unexpected(identity.error());
  return std::make_shared<orvo_platform::Mutex<P2PNetwork>>(std::move(*identity));
}

// The lock is held only for the start call, and its outcome is discarded.
void start_p2p_identity(const SharedP2PNetwork& identity) { identity->lock()->start(); }

void log_headless_lines(const Args& args, bool fallback) {
  if (fallback) {
    orvo_log::info(kTarget, "🔄 Falling back to headless mode...");
    orvo_log::info(kTarget, "🌐 Wallet running in headless mode (GUI fallback)");
  } else {
    orvo_log::info(kTarget, "🌐 Wallet running in headless mode");
  }
  // The host is fixed at loopback; only the port comes from the arguments.
  orvo_log::info(kTarget, "📡 RPC endpoint: http://127.0.0.1:{}", args.rpc_port);
  orvo_log::info(kTarget, "🔗 P2P port: {}", args.p2p_port);
  orvo_log::info(kTarget, "💼 Wallet services are active. Press Ctrl+C to stop.");
}

void headless_loop() {
  // No signal handler: Ctrl+C or a kill ends the process by the system's default.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace orvochain_fullnode_wallet::startup
