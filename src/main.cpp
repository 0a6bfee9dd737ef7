// The orvochain program: command line, logging, the start-up order, and then
// the headless loop or the window on the main thread.
#include <cstdio>
#include <expected>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "node/node_start.hpp"
#include "node/startup.hpp"
#include "node/startup_args.hpp"
#include "platform/known_folders.hpp"
#include "platform/log.hpp"
#include "platform/mutex.hpp"
#include "wallet/nft_manager.hpp"
#include "wallet/wallet_manager.hpp"

namespace {

namespace app = orvochain_fullnode_wallet;
using app::startup::kTarget;

// A start-up failure: "Error: " and the message with its chain of causes.
struct StartupError {
  std::string message;
  std::string cause;  // empty when there is none
};

std::string debug_text(const StartupError& e) {
  if (e.cause.empty()) return e.message;
  return e.message + "\n\nCaused by:\n    " + e.cause;
}

using SharedNftManager = std::shared_ptr<orvo_platform::Mutex<app::nft_manager::NFTManager>>;

// What the window state holds; the window itself never uses the P2P identity.
struct WindowContext {
  app::SharedBlockchainNode node;
  app::startup::SharedP2PNetwork p2p_network;
  app::wallet_manager::SharedWalletManager wallets;
  SharedNftManager nft_manager;
};

// The window state's constructor, as far as it goes without a window: the NFT
// client on its storage folder.
std::expected<SharedNftManager, StartupError> build_nft_manager(orvo_platform::LocalRpcPort rpc_port) {
  auto manager = app::nft_manager::NFTManager::create(app::nft_manager::NFTManagerConfig::for_node(rpc_port));
  if (!manager) return std::unexpected(StartupError{"Failed to create NFT manager", manager.error().full_text()});
  return std::make_shared<orvo_platform::Mutex<app::nft_manager::NFTManager>>(std::move(*manager));
}

// Runs the window on this thread until it is closed. The desktop window is not
// part of this build yet, so it reports that it cannot be opened and start-up
// falls back to headless mode, exactly as for a display that cannot be used.
std::expected<void, std::string> run_window(WindowContext& /*context*/) {
  return std::unexpected(std::string("the desktop window is not available in this build"));
}

// Steps 3 onward of start-up; returns only on a failure or a closed window.
std::expected<void, StartupError> run(const app::Args& args) {
  app::startup::log_start_line(args);

  auto node = app::startup::build_node(args.rpc_port);
  if (!node) return std::unexpected(StartupError{node.error().message, {}});
  // The port the listener binds (also for `--rpc-port 0`), published by node start.
  const orvo_platform::LocalRpcPort rpc_port = (*node)->lock()->bound_rpc_port();

  auto p2p = app::startup::build_p2p_identity();
  if (!p2p) return std::unexpected(StartupError{p2p.error().message, {}});

  auto wallets = app::wallet_manager::WalletManager::open(orvo_platform::orvochain_data_dir());
  if (!wallets) return std::unexpected(StartupError{wallets.error().message, {}});
  auto shared_wallets =
      std::make_shared<orvo_platform::Mutex<app::wallet_manager::WalletManager>>(std::move(*wallets));

  app::startup::start_p2p_identity(*p2p);

  // The node-start task holds the node's lock while it brings the node up;
  // start-up does not wait for it. Its thread is joined when this scope ends.
  std::jthread node_start = app::node_start::spawn_node_start(*node);

  if (args.headless) {
    app::startup::log_headless_lines(args, /*fallback=*/false);
    app::startup::headless_loop();
  }

  orvo_log::info(kTarget, "🖥️ Starting GUI mode...");
  auto nft_manager = build_nft_manager(rpc_port);
  if (!nft_manager) return std::unexpected(nft_manager.error());
  WindowContext window{*node, *p2p, shared_wallets, *nft_manager};
  if (auto shown = run_window(window); !shown) {
    orvo_log::error(kTarget, "GUI Error: {}", shown.error());
    app::startup::log_headless_lines(args, /*fallback=*/true);
    app::startup::headless_loop();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = app::parse_args(argc, argv);
  if (auto* stop = std::get_if<app::ArgsExit>(&parsed)) {
    std::fputs(stop->out.c_str(), stdout);
    std::fputs(stop->err.c_str(), stderr);
    return stop->status;
  }
  const app::Args& args = std::get<app::Args>(parsed);

  app::startup::setup_logging();
  if (auto r = run(args); !r) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error: %s\n", debug_text(r.error()).c_str());
    return 1;
  }
  return 0;
}
