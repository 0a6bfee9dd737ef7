// The node side of the program's start-up: logging, the start line, building
// the node and start-up's own P2P identity, the headless lines and the headless
// loop. main.cpp strings these together with the wallet store and the window.
#pragma once

#include <memory>

#include "node/blockchain_node.hpp"
#include "node/error.hpp"
#include "node/p2p_network.hpp"
#include "node/startup_args.hpp"
#include "platform/mutex.hpp"

namespace orvochain_fullnode_wallet::startup {

// Start-up's own records use this target.
inline constexpr std::string_view kTarget = "orvochain_fullnode_wallet";

using SharedP2PNetwork = std::shared_ptr<orvo_platform::Mutex<P2PNetwork>>;

// The logging back end from ORVOCHAIN_LOG and ORVOCHAIN_LOG_STYLE; the global
// level is always info.
void setup_logging();

// "🚀 Starting OrvoChain Full Node Wallet" (with " (Headless Mode)" when headless).
void log_start_line(const Args& args);

// The node on the per-user data folder, behind its lock.
[[nodiscard]] NodeResult<SharedBlockchainNode> build_node(std::uint16_t rpc_port);

// Start-up's own P2P identity (it logs its peer id), behind its lock.
[[nodiscard]] NodeResult<SharedP2PNetwork> build_p2p_identity();
// Starts it under its lock; the outcome is not examined.
void start_p2p_identity(const SharedP2PNetwork& identity);

// The lines before the headless loop; `fallback` after a window that could not run.
void log_headless_lines(const Args& args, bool fallback);

// Sleeps one second at a time until the process is killed.
[[noreturn]] void headless_loop();

}  // namespace orvochain_fullnode_wallet::startup
