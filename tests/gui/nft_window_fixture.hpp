// The window state with its NFT client and jobs talking to the node's real
// JSON-RPC server on a loopback port the system picks, files stored in the
// test's folder. Jobs run inside the frame that starts them unless a test
// picks another runner mode.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "rpc/server.hpp"
#include "support/loopback_rpc.hpp"
#include "window_fixture.hpp"

namespace gui_test {

class NftWindowTest : public ::testing::Test {
 protected:
  explicit NftWindowTest(gui::JobRunner::Mode mode = gui::JobRunner::Mode::immediate) : runner_(mode) {}

  void SetUp() override {
    server_ = orvo_test::start_loopback_rpc(env_.node()->lock()->chain());
    ASSERT_TRUE(server_);
    port_.publish(server_->port());
    auto config = app::nft_manager::NFTManagerConfig::for_node(port_);
    config.storage_path = storage_dir();
    config.ipfs_api_url = orvo_test::closed_loopback_url();
    auto services = env_.services();
    services.rpc_port = port_;
    auto made = gui::FullNodeWalletGUI::create(services, config, clock_, runner_);
    ASSERT_TRUE(made.has_value()) << made.error().message;
    gui_ = std::move(*made);
  }
  void TearDown() override {
    runner_.stop_and_wait();
    gui_.reset();
    server_.reset();  // stops the listener before the node's chain goes
  }

  void frame() {
    ui_.next_frame();
    gui_->update(ui_);
  }
  // A refresh and the frame that takes it (which starts the NFT data refresh).
  void refresh() {
    gui_->refresh_data();
    frame();
  }
  // Creates a wallet in the store and lets the window see it.
  std::string add_wallet(const std::string& name) {
    auto w = env_.wallets()->lock()->create_wallet(name);
    EXPECT_TRUE(w.has_value());
    refresh();
    return w ? w->address.text() : std::string();
  }
  std::filesystem::path storage_dir() const { return env_.dir() / "nft_storage"; }
  std::filesystem::path write_file(const std::string& name, const std::string& bytes) const {
    const auto path = env_.dir() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The node's view, read over JSON-RPC like any client.
  std::vector<std::uint64_t> token_ids(const std::string& owner) {
    auto list = gui_->nft_manager->lock()->fetch_nfts_from_blockchain(owner);
    EXPECT_TRUE(list.has_value());
    std::vector<std::uint64_t> ids;
    if (list) {
      for (const auto& nft : *list) ids.push_back(nft.token.token_id);
    }
    return ids;
  }
  std::vector<std::string> collection_names() {
    auto list = gui_->nft_manager->lock()->get_all_collections();
    EXPECT_TRUE(list.has_value());
    std::vector<std::string> names;
    if (list) {
      for (const auto& c : *list) names.push_back(c.contract.collection.name);
    }
    return names;
  }
  // The banner as the frame last drew it: its outcome and text.
  std::pair<gui::Outcome, std::string> banner() const {
    return {gui_->banner_outcome, gui_->banner_tx_hash.value_or("")};
  }

  NodeAndWallets env_;
  gui::FakeClock clock_;
  gui::JobRunner runner_;
  gui::RecordingUi ui_;
  orvo_platform::LocalRpcPort port_{0};
  std::unique_ptr<app::rpc::RpcServer> server_;
  std::unique_ptr<gui::FullNodeWalletGUI> gui_;
};

}  // namespace gui_test
