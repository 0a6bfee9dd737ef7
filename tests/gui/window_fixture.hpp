// The window state over a real node (a chain store in a temp folder, peers and
// registry on closed loopback ports) and a real wallet store, driven frame by
// frame against a RecordingUi and a FakeClock. Jobs run inside the frame that
// starts them (JobRunner::Mode::immediate) unless a test picks another mode.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "gui/clock.hpp"
#include "gui/job_runner.hpp"
#include "gui/recording_ui.hpp"
#include "gui/state.hpp"
#include "node/blockchain_node.hpp"
#include "support/chain_blocks.hpp"
#include "support/loopback_http.hpp"
#include "support/temp_folder.hpp"
#include "wallet/wallet_manager.hpp"

namespace gui_test {

namespace app = orvochain_fullnode_wallet;
namespace gui = orvochain_fullnode_wallet::gui;
using namespace std::chrono_literals;

// A node and a wallet store of their own, no window state yet.
class NodeAndWallets {
 public:
  // `seed_rpc_url`: the one peer the node knows (a closed port: none).
  explicit NodeAndWallets(std::string seed_rpc_url = orvo_test::closed_loopback_url()) {
    const std::string closed = orvo_test::closed_loopback_url();
    app::blockchain_node::NodeConfig c;
    c.data_dir = dir_.path() / "orvochain";
    c.rpc_port = 0;
    c.request_timeout = 2s;
    c.connect_timeout = 1s;
    c.discovery.endpoints.registry_base = closed;
    c.discovery.endpoints.seed_rpc_url = std::move(seed_rpc_url);
    c.discovery.endpoints.ip_echo_url = closed + "/ip";
    c.discovery.cache_path = c.data_dir / "peers_cache.json";
    c.discovery.request_timeout = 2s;
    c.discovery.connect_timeout = 1s;
    auto node = app::BlockchainNode::create(std::move(c));
    if (!node) throw std::runtime_error(node.error().message);
    node_ = std::make_shared<app::NodeMutex>(std::move(*node));

    orvo_test::ScopedEnv password("ORVOCHAIN_MASTER_PASSWORD", std::string("window-test-password"));
    auto wallets = app::wallet_manager::WalletManager::open(dir_.path() / "orvochain");
    if (!wallets) throw std::runtime_error(wallets.error().message);
    wallets_ = std::make_shared<orvo_platform::Mutex<app::wallet_manager::WalletManager>>(std::move(*wallets));
  }

  const app::SharedBlockchainNode& node() const { return node_; }
  const app::wallet_manager::SharedWalletManager& wallets() const { return wallets_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Mines `count` empty blocks into the node's chain, rewarding `miner`.
  void mine(int count, std::string_view miner = orvochain_core::kGenesisAddress) {
    auto guard = node_->lock();
    auto chain = guard->chain()->lock();
    orvo_test::mine_empty_blocks(*chain, miner, count);
  }

  gui::WindowServices services() const { return gui::WindowServices{node_, nullptr, wallets_, orvo_platform::LocalRpcPort(0)}; }

  app::nft_manager::NFTManagerConfig nft_config() const {
    app::nft_manager::NFTManagerConfig config;
    config.rpc_url = orvo_test::closed_loopback_url();
    config.ipfs_api_url = orvo_test::closed_loopback_url();
    config.storage_path = dir_.path() / "nft_storage";
    return config;
  }

 private:
  orvo_test::TempFolder dir_;
  app::SharedBlockchainNode node_;
  app::wallet_manager::SharedWalletManager wallets_;
};

class WindowTest : public ::testing::Test {
 protected:
  explicit WindowTest(gui::JobRunner::Mode mode = gui::JobRunner::Mode::immediate) : runner_(mode) {}

  void SetUp() override {
    auto made = gui::FullNodeWalletGUI::create(env_.services(), env_.nft_config(), clock_, runner_);
    ASSERT_TRUE(made.has_value()) << made.error().message;
    gui_ = std::move(*made);
  }

  // One frame of the window.
  void frame() {
    ui_.next_frame();
    gui_->update(ui_);
  }

  NodeAndWallets env_;
  gui::FakeClock clock_;
  gui::JobRunner runner_;
  gui::RecordingUi ui_;
  std::unique_ptr<gui::FullNodeWalletGUI> gui_;
};

}  // namespace gui_test
