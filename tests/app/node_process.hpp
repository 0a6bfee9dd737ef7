// An `orvochain` node process for tests: its own HOME, a loopback RPC port,
// registry, seed and echo endpoints on loopback (closed ports unless a test
// gives its own), and JSON-RPC queries to it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/child_process.hpp"
#include "core/chain.hpp"
#include "core/json.hpp"
#include "node/rpc_client.hpp"
#include "platform/http_client.hpp"
#include "support/chain_blocks.hpp"
#include "support/loopback_http.hpp"
#include "support/temp_folder.hpp"

namespace orvo_app_test {

using namespace std::chrono_literals;
using orvochain_core::Json;

inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// The data folder a node with this HOME uses.
inline std::filesystem::path data_dir_for_home(const std::filesystem::path& home) {
  return home / ".local" / "share" / "orvochain";
}

inline orvo_platform::HttpClient test_client() {
  orvo_platform::HttpClientOptions options;
  options.request_timeout = 5s;
  options.connect_timeout = 2s;
  return *orvo_platform::HttpClient::create(options);
}

struct Endpoints {
  std::string registry = orvo_test::closed_loopback_url();
  std::string seed = orvo_test::closed_loopback_url();
  std::string echo = orvo_test::closed_loopback_url("/ip");
};

inline std::uint16_t free_port() { return static_cast<std::uint16_t>(orvo_test::free_loopback_port()); }

class NodeProcess {
 public:
  NodeProcess(const std::filesystem::path& home, const Endpoints& endpoints, std::uint16_t rpc_port,
              const std::string& name)
      : home_(home), endpoints_(endpoints), rpc_port_(rpc_port), name_(name) {
    std::filesystem::create_directories(home_);
    start();
  }

  void start() {
    ++runs_;
    listening_ = false;
    process_ = std::make_unique<orvo_test::ChildProcess>(
        ORVO_BINARY_PATH, std::vector<std::string>{"--headless", "--rpc-port", std::to_string(rpc_port_)},
        orvo_test::ChildProcess::Env{{"HOME", home_.string()},
                                     {"ORVOCHAIN_REGISTRY_URL", endpoints_.registry},
                                     {"ORVOCHAIN_SEED_RPC_URL", endpoints_.seed},
                                     {"ORVOCHAIN_IP_ECHO_URL", endpoints_.echo},
                                     {"ORVOCHAIN_MASTER_PASSWORD", "test-master-password"}},
        home_, name_ + "-" + std::to_string(runs_));
  }
  void kill() { process_->kill(); }
  void restart() {
    kill();
    start();
  }
  orvo_test::ChildProcess& process() { return *process_; }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(rpc_port_); }

  orvochain_fullnode_wallet::NodeResult<Json> call(const std::string& method, Json params = Json::array()) {
    settle_port();
    return orvochain_fullnode_wallet::rpc_client::rpc_call_value(client_, url(), method, params);
  }
  // The chain height, once the listener answers.
  std::optional<std::uint64_t> height() {
    auto info = call("orvo_getBlockchainInfo");
    if (!info || !info->is_object() || !(*info)["height"].is_number_unsigned()) return std::nullopt;
    return static_cast<std::uint64_t>((*info)["height"].get<orvochain_core::u128>());
  }
  // The block hashes from height 0 up to `height`, read over RPC.
  std::vector<std::string> hashes(std::uint64_t height) {
    std::vector<std::string> out;
    for (std::uint64_t h = 0; h <= height; ++h) {
      auto r = call("orvo_getBlockByNumber", Json::array({h}));
      if (!r || !r->contains("block")) return out;
      out.push_back((*r)["block"]["header"]["hash"].get<std::string>());
    }
    return out;
  }

 private:
  // A port found free a moment before the start may have been taken by another
  // process in between; the node then runs on without its listener, so it is
  // started again on another port.
  void settle_port() {
    if (listening_) return;
    const std::string log = process_->err();
    if (log.find("✅ RPC server listening on") != std::string::npos) {
      listening_ = true;
    } else if (log.find("RPC server failed: Address already in use") != std::string::npos) {
      process_->kill();
      rpc_port_ = free_port();
      start();
    }
  }

  std::filesystem::path home_;
  Endpoints endpoints_;
  std::uint16_t rpc_port_;
  std::string name_;
  int runs_ = 0;
  bool listening_ = false;
  orvo_platform::HttpClient client_ = test_client();
  std::unique_ptr<orvo_test::ChildProcess> process_;
};


// Writes a chain of `blocks` blocks after genesis into the data folder of
// `home`, every third block carrying signed transfers; returns the hashes.
inline std::vector<std::string> build_chain_for_home(const std::filesystem::path& home, int blocks) {
  auto chain = orvochain_core::Blockchain::open(data_dir_for_home(home) / "blockchain.db");
  EXPECT_TRUE(chain) << chain.error().message();
  const auto miner = orvo_test::TestAccount::generate();
  const auto friend_account = orvo_test::TestAccount::generate();
  std::uint64_t nonce = 0;
  for (int i = 0; i < blocks; ++i) {
    std::vector<orvochain_core::Transaction> txs;
    if (i > 0 && i % 3 == 0) {
      for (int k = 0; k < 3; ++k) {
        txs.push_back(orvo_test::signed_transfer(miner, friend_account.address, orvochain_core::kUnitsPerOrvo, nonce++));
      }
    }
    auto added = chain->add_block(orvo_test::make_next_block(*chain, std::move(txs), miner.address));
    EXPECT_TRUE(added) << added.error().message();
  }
  std::vector<std::string> hashes;
  for (const auto& b : chain->blocks()) hashes.push_back(b.header.hash);
  return hashes;
}

}  // namespace orvo_app_test
