// Everything that touches a chain store at once, as in a running node: a mining
// thread, RPC connections (read and state-changing methods) and pull-sync from a
// second node. The ThreadSanitizer run of the suite is what gives this test its
// teeth; on its own it checks that the nodes stay consistent and keep answering.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "consensus/hybrid.hpp"
#include "core/chain.hpp"
#include "core/json.hpp"
#include "node/mempool.hpp"
#include "node/mining.hpp"
#include "node/pull_sync.hpp"
#include "platform/http_client.hpp"
#include "rpc/server.hpp"
#include "support/chain_blocks.hpp"
#include "support/eventually.hpp"
#include "support/loopback_rpc.hpp"
#include "support/scoped_log_filter.hpp"
#include "support/temp_folder.hpp"

namespace orvochain_fullnode_wallet {
namespace {

using namespace std::chrono_literals;
using orvochain_core::Json;

orvochain_core::SharedBlockchain shared(orvochain_core::ChainResult<orvochain_core::Blockchain> opened) {
  EXPECT_TRUE(opened) << opened.error().message();
  return std::make_shared<orvo_platform::Mutex<orvochain_core::Blockchain>>(std::move(*opened));
}

std::string request(std::string_view method, const Json& params) {
  Json r = Json::object();
  r["jsonrpc"] = "2.0";
  r["id"] = 1;
  r["method"] = std::string(method);
  r["params"] = params;
  return orvochain_core::dump_compact(r);
}

using orvo_test::eventually;

TEST(ConcurrentChainAccess, MiningRpcClientsAndPullSyncShareTheChainStores) {
  // Per-request and per-block records would drown the output.
  const orvo_test::ScopedLogFilter quiet("orvochain_fullnode_wallet=warn,orvochain_core=warn");
  constexpr std::uint64_t kTarget = 4;

  orvo_test::TempFolder dir_a, dir_b;
  auto chain_a = shared(orvochain_core::Blockchain::open(dir_a.path() / "blockchain.db"));
  auto genesis = chain_a->lock()->get_block(0);
  ASSERT_TRUE(genesis);
  auto chain_b = shared(orvochain_core::Blockchain::new_with_genesis(dir_b.path() / "blockchain.db", *genesis));
  auto server_a = orvo_test::start_loopback_rpc(chain_a);
  auto server_b = orvo_test::start_loopback_rpc(chain_b);
  ASSERT_TRUE(server_a && server_b);

  // Node A mines; a transfer nobody can pay for sits in its pool, so every pass
  // also exercises the refused-block path and the pool's eviction.
  auto pool = std::make_shared<mempool::Mempool>();
  const auto miner = orvo_test::TestAccount::generate();
  const auto pauper = orvo_test::TestAccount::generate();
  ASSERT_TRUE(pool->add_transaction(orvo_test::signed_transfer(pauper, miner.address, 5, 0), 1));
  auto consensus = std::make_shared<orvo_platform::Mutex<orvochain_consensus::HybridConsensus>>();
  auto run = std::make_shared<std::atomic<bool>>(true);
  auto mining = std::make_unique<mining::MiningThreads>();
  ASSERT_TRUE(mining->launch(mining::MiningContext{miner.address, run, pool, chain_a, consensus, {2ms, 1ms}}));

  auto http = orvo_platform::HttpClient::create({.request_timeout = 10s});
  ASSERT_TRUE(http);
  const std::string url_a = "http://127.0.0.1:" + std::to_string(server_a->port());
  const std::string url_b = "http://127.0.0.1:" + std::to_string(server_b->port());

  std::atomic<bool> stop{false};
  std::atomic<int> bad_answers{0};
  std::atomic<int> collections_deployed{0};
  std::atomic<int> storage_writes{0};
  std::vector<std::thread> clients;
  const std::string who = miner.address;
  for (int c = 0; c < 3; ++c) {
    clients.emplace_back([&, c] {
      const std::string& url = c == 0 ? url_b : url_a;
      // Every kind of request at least once, then on until the sync is done.
      for (int i = 0; i < 6 || !stop.load(); ++i) {
        std::string body;
        std::atomic<int>* change_made = nullptr;
        switch (i % 6) {
          case 0: body = request("orvo_getBlockchainInfo", Json::array()); break;
          case 1: body = request("chain_getBlocks", Json::array({5})); break;
          case 2: body = request("orvo_getBalance", Json::array({who})); break;
          case 3: {
            // A name of its own per request: the same name in the same second would
            // give the same collection address.
            const std::string name = "C" + std::to_string(c) + "-" + std::to_string(i);
            body = request("orvo_deployNFTCollection", Json::array({who, name, "S", 9}));
            change_made = &collections_deployed;
            break;
          }
          case 4:
            body = request("orvo_callContract", Json::array({who, "set", "k" + std::to_string(c) + ", v", 0}));
            change_made = &storage_writes;
            break;
          default: body = request("orvo_getConfirmedTransactions", Json::array({who})); break;
        }
        auto response = http->post_json(url, body);
        auto reply = response ? orvochain_core::parse_json(response->body) : std::unexpected(std::string("no answer"));
        if (!reply || !reply->is_object() || !reply->contains("result")) {
          bad_answers.fetch_add(1);
          continue;
        }
        if (change_made == nullptr) continue;
        // A state-changing call counts only when its result says the change was made.
        const Json& result = (*reply)["result"];
        if (result.is_object() && result.contains("success") && result["success"] == true) {
          change_made->fetch_add(1);
        } else {
          bad_answers.fetch_add(1);
        }
      }
    });
  }

  // Node B pulls from A over RPC until it has caught up with the target height.
  pull_sync::SyncHandles handles{*http, chain_b, std::make_shared<std::atomic<std::uint64_t>>(0)};
  const bool synced = eventually(
      [&] {
        (void)pull_sync::sync_with_peer_endpoint(url_a, handles);
        return chain_b->lock()->height() >= kTarget;
      },
      120s);

  run->store(false);
  mining.reset();  // joins the mining thread
  stop.store(true);
  for (auto& t : clients) t.join();

  ASSERT_TRUE(synced) << "B reached only height " << chain_b->lock()->height();
  EXPECT_EQ(bad_answers.load(), 0);
  EXPECT_GT(collections_deployed.load(), 0);
  EXPECT_GT(storage_writes.load(), 0);
  auto a = chain_a->lock();
  auto b = chain_b->lock();
  // The writes landed in the state of the node each client called.
  const std::vector<std::uint8_t> v{'v'};
  EXPECT_EQ(b->state().get_storage(who, "k0"), v);
  EXPECT_EQ(a->state().get_storage(who, "k1"), v);
  EXPECT_EQ(a->state().get_storage(who, "k2"), v);
  for (std::uint64_t h = 0; h <= b->height(); ++h) {
    EXPECT_EQ(a->get_block(h)->header.hash, b->get_block(h)->header.hash) << "height " << h;
  }
  EXPECT_EQ(std::get<0>(pool->get_mempool_stats()), 0u);  // the unpayable transfer was evicted
}

}  // namespace
}  // namespace orvochain_fullnode_wallet
