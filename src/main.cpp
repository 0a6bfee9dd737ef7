// The orvochain program: command line, logging, the start-up order, and then
// the headless loop or the window on the main thread.
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "node/node_start.hpp"
#include "node/startup.hpp"
#include "node/startup_args.hpp"
#include "platform/known_folders.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"
#include "platform/memory_policy.hpp"
#include "platform/local_rpc_port.hpp"
#include "platform/mutex.hpp"
#include "wallet/nft_manager.hpp"
#include "wallet/wallet_manager.hpp"

#if ORVO_WITH_GUI
#include "gui/clock.hpp"
#include "gui/imgui_ui.hpp"
#include "gui/job_runner.hpp"
#include "gui/state.hpp"
#include "gui/window_shell.hpp"
#endif

namespace {

namespace app = orvochain_fullnode_wallet;
using app::startup::kTarget;

// A start-up failure: "Error: " and the message with its chain of causes.
struct StartupError {
  std::string message;
  std::string cause;  // empty when there is none
};

// The message and its cause are one line each: what they quote from a file or
// a peer is escaped there, line feeds included, before they are set in the
// error's own lines.
std::string debug_text(const StartupError& e) {
  const std::string message = orvo_platform::log_text_unquoted(e.message, e.message.size());
  if (e.cause.empty()) return message;
  return message + "\n\nCaused by:\n    " + orvo_platform::log_text_unquoted(e.cause, e.cause.size());
}

// What became of the window: empty when the user closed it, else the reason it
// could not run.
using WindowError = std::optional<std::string>;

#if ORVO_WITH_GUI
namespace gui = app::gui;

// The window state, then the window on this thread until it is closed; then
// the window's jobs are stopped and waited for within a bound. A job that has
// not ended by then cannot be unwound safely, so the process ends at once with
// status 0 and its output flushed. The error text is the window's, when it
// could not run (start-up then goes headless).
std::expected<WindowError, StartupError> run_window(gui::WindowServices services) {
  const orvo_platform::LocalRpcPort rpc_port = services.rpc_port;
  gui::SteadyClock clock;
  gui::JobRunner runner;
  auto state = gui::FullNodeWalletGUI::create(std::move(services), app::nft_manager::NFTManagerConfig::for_node(rpc_port),
                                              clock, runner);
  if (!state) return std::unexpected(StartupError{state.error().message, state.error().cause});
  gui::ImGuiUi ui;
  auto shown = gui::run_window({"OrvoChain Full Node Wallet", 1200, 800}, [&](gui::Frame&) {
    ui.begin_frame();
    (*state)->update(ui);
    ui.end_frame();
  });
  if (!shown) return WindowError(shown.error());
  if (runner.stop_and_wait() > 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  return WindowError();
}
#else
// Without the window in this build: the NFT client is still built as the
// window state would, then start-up falls back to headless mode, exactly as for
// a display that cannot be used.
std::expected<WindowError, StartupError> run_window(orvo_platform::LocalRpcPort rpc_port) {
  auto manager = app::nft_manager::NFTManager::create(app::nft_manager::NFTManagerConfig::for_node(rpc_port));
  if (!manager) return std::unexpected(StartupError{"Failed to create NFT manager", manager.error().full_text()});
  return WindowError("the desktop window is not available in this build");
}
#endif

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
  // start-up does not wait for it. A failure from here on leaves this scope
  // before main writes the error line: the task is stopped and joined, then the
  // node's own tasks with the node, every request of theirs ending at once.
  std::jthread node_start = app::node_start::spawn_node_start(*node);

  if (args.headless) {
    app::startup::log_headless_lines(args, /*fallback=*/false);
    app::startup::headless_loop();
  }

  orvo_log::info(kTarget, "🖥️ Starting GUI mode...");
#if ORVO_WITH_GUI
  auto shown = run_window(gui::WindowServices{*node, *p2p, shared_wallets, rpc_port});
#else
  auto shown = run_window(rpc_port);
#endif
  if (!shown) return std::unexpected(shown.error());
  if (*shown) {
    orvo_log::error(kTarget, "GUI Error: {}", **shown);
    app::startup::log_headless_lines(args, /*fallback=*/true);
    app::startup::headless_loop();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  orvo_platform::map_large_allocations_alone();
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
    // Whole, through the gate of the log's records.
    orvo_log::eprint_text("Error: " + debug_text(r.error()));
    return 1;
  }
  return 0;
}
