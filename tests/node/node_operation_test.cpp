// A node started in-process: its listener, the sync tasks between two nodes,
// mining control, staking and transaction submission.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "node/background_tasks.hpp"
#include "node/blockchain_node.hpp"
#include "node/manual_sync.hpp"
#include "node/node_start.hpp"
#include "node/rpc_client.hpp"
#include "log_capture.hpp"
#include "support/chain_blocks.hpp"
#include "support/eventually.hpp"
#include "support/loopback_http.hpp"
#include "support/temp_folder.hpp"

namespace orvochain_fullnode_wallet {
namespace {

using namespace std::chrono_literals;
using blockchain_node::NodeConfig;
using orvo_node_test::contains;
using orvo_node_test::LogCapture;
using orvochain_core::kUnitsPerOrvo;

using orvo_test::eventually;

background_tasks::StartOptions fast_tasks() {
  background_tasks::StartOptions o;
  o.periodic_sync_pause = 200ms;
  o.re_registration_pause = 1s;
  o.rpc_bind_address = "127.0.0.1";
  return o;
}

// A node on its own folder whose registry and echo service are closed loopback
// ports and whose seed endpoint is `seed_url`.
struct TestNode {
  orvo_test::TempFolder dir;
  SharedBlockchainNode node;

  explicit TestNode(const std::string& seed_url, std::uint16_t rpc_port = 0,
                    const std::function<void(NodeConfig&)>& adjust = {}) {
    const std::string closed = orvo_test::closed_loopback_url();
    NodeConfig c;
    c.data_dir = dir.path() / "orvochain";
    c.rpc_port = rpc_port;
    c.request_timeout = 2s;
    c.connect_timeout = 1s;
    c.discovery.endpoints.registry_base = closed;
    c.discovery.endpoints.seed_rpc_url = seed_url;
    c.discovery.endpoints.ip_echo_url = closed + "/ip";
    c.discovery.cache_path = c.data_dir / "peers_cache.json";
    c.discovery.request_timeout = 2s;
    c.discovery.connect_timeout = 1s;
    if (adjust) adjust(c);
    auto created = BlockchainNode::create(std::move(c));
    if (!created) throw std::runtime_error(created.error().message);
    node = std::make_shared<NodeMutex>(std::move(*created));
    node->lock()->runtime().set_mining_timings(mining::MiningTimings{20ms, 5ms});
  }
  std::uint64_t height() { return node->lock()->get_blockchain_height(); }
  std::string rpc_url() { return "http://127.0.0.1:" + std::to_string(*node->lock()->runtime().rpc_port()); }
  std::vector<std::string> hashes() {
    auto guard = node->lock();
    std::vector<std::string> out;
    // Named, so the chain store stays locked for the whole loop (a temporary guard in
    // the range expression would be released before the first iteration).
    auto chain = guard->chain()->lock();
    for (const auto& b : chain->blocks()) out.push_back(b.header.hash);
    return out;
  }
};

TEST(NodeOperation, StartedNodeAnswersOnItsPortAndStopsWithItsOwner) {
  TestNode a(orvo_test::closed_loopback_url());
  LogCapture log;
  {
    std::jthread start = node_start::spawn_node_start(a.node, fast_tasks());
  }  // joined: start has returned
  ASSERT_TRUE(a.node->lock()->runtime().rpc_port().has_value());
  auto client = orvo_platform::HttpClient::create({.request_timeout = 2s});
  auto info = rpc_client::rpc_call_value(*client, a.rpc_url(), "orvo_getBlockchainInfo", orvochain_core::Json::array());
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ((*info)["height"], 0);

  // A second start changes nothing.
  EXPECT_TRUE(a.node->lock()->start(fast_tasks()));
  const std::string text = log.take();
  EXPECT_TRUE(contains(text, "🔄 Starting blockchain node..."));
  EXPECT_TRUE(contains(text, "✅ Blockchain node started successfully"));
  EXPECT_TRUE(contains(text, "🌐 RPC endpoint: http://0.0.0.0:0"));
  EXPECT_TRUE(contains(text, "🆔 P2P Node ID: "));
  EXPECT_FALSE(contains(text, "Registered peer"));  // port 0: no registration
  EXPECT_TRUE(a.node->lock()->p2p_network()->lock()->has_value());

  // Dropping the last handle stops every task: none is left holding the node's
  // shared handles, the listener is closed and the chain's database is free.
  const std::string url = a.rpc_url();
  const orvochain_core::SharedBlockchain::weak_type chain = a.node->lock()->chain();
  const blockchain_node::SharedPeerDiscovery::weak_type discovery = a.node->lock()->peer_discovery();
  const blockchain_node::SharedNetworkHeight::weak_type network_height = a.node->lock()->network_height();
  const auto before = std::chrono::steady_clock::now();
  a.node.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  EXPECT_TRUE(chain.expired()) << "a task still holds the chain store";
  EXPECT_TRUE(discovery.expired()) << "a task still holds peer discovery";
  EXPECT_TRUE(network_height.expired()) << "a task still holds the network height";
  auto after = rpc_client::rpc_call_value(*client, url, "orvo_getBlockchainInfo", orvochain_core::Json::array());
  EXPECT_FALSE(after) << "the listener still answers";
  auto reopened = orvochain_core::Blockchain::open(a.dir.path() / "orvochain" / "blockchain.db");
  EXPECT_TRUE(reopened) << reopened.error().message();
}

// The registry holds its answer until the test lets it go: node start must not
// keep the node's lock meanwhile, and stopping the start task ends the wait.
TEST(NodeOperation, NodeStartReleasesTheLockWhilePeersAreAskedAndStopsAtOnce) {
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool open = false;
  std::atomic<int> asked{0};
  std::atomic<bool> hold{false};  // node creation asks the registry too: answer that at once
  orvo_test::LoopbackHttpServer registry;
  registry.server().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    if (!hold) return;
    ++asked;
    std::unique_lock lock(gate_mutex);
    gate.wait_for(lock, 60s, [&] { return open; });
  });
  registry.start();
  // No client timeout to speak of: only a stop can end the registry request.
  TestNode a(orvo_test::closed_loopback_url(), 0, [&](NodeConfig& c) {
    c.discovery.endpoints.registry_base = registry.url();
    c.discovery.request_timeout = 120s;
  });
  hold = true;
  {
    std::jthread start = node_start::spawn_node_start(a.node, fast_tasks());
    ASSERT_TRUE(eventually([&] { return asked.load() > 0; }));
    auto free = a.node->try_lock();
    ASSERT_TRUE(free.has_value());
    EXPECT_TRUE((*free)->runtime().rpc_port().has_value());
    EXPECT_NE((*free)->bound_rpc_port().port(), 0);  // the port the listener bound is published
    EXPECT_EQ((*free)->bound_rpc_port().port(), *(*free)->runtime().rpc_port());
  }  // stopped and joined while the registry still holds its answer
  EXPECT_EQ(asked.load(), 1);  // the start task never went on to the static list
  {
    std::lock_guard lock(gate_mutex);
    open = true;
  }
  gate.notify_all();
}

TEST(NodeOperation, NodeStartedOnABusyPortKeepsRunningWithoutItsListener) {
  orvo_test::LoopbackHttpServer busy;
  busy.start();
  TestNode a(orvo_test::closed_loopback_url(), static_cast<std::uint16_t>(busy.port()));
  LogCapture log;
  auto options = fast_tasks();
  ASSERT_TRUE(a.node->lock()->start(options));
  const std::string text = log.take();
  EXPECT_TRUE(contains(text, "RPC server failed: "));
  // Nothing answers on the port, so it is not registered with the registry.
  EXPECT_FALSE(contains(text, "Peer registration"));
  EXPECT_FALSE(contains(text, "Registered peer"));
  EXPECT_FALSE(a.node->lock()->runtime().rpc_port().has_value());
}

// With nothing missing, the periodic sync still asks its peers every cycle but
// only says that the chain is up to date.
TEST(NodeOperation, PeriodicSyncWithNothingMissingSaysItIsUpToDate) {
  TestNode a(orvo_test::closed_loopback_url());
  {
    auto guard = a.node->lock();
    auto chain = guard->chain()->lock();
    orvo_test::mine_empty_blocks(*chain, std::string(orvochain_core::kGenesisAddress), 3);
  }
  ASSERT_TRUE(a.node->lock()->start(fast_tasks()));
  TestNode b(a.rpc_url());
  ASSERT_TRUE(b.node->lock()->start(fast_tasks()));
  ASSERT_TRUE(eventually([&] { return b.height() == 3; }));

  LogCapture log;
  std::this_thread::sleep_for(1500ms);  // several 200 ms cycles
  const std::string text = log.take();
  const std::string up_to_date = "📈 Blockchain is up-to-date (local: 3, network: 3)";
  const auto first = text.find(up_to_date);
  ASSERT_NE(first, std::string::npos) << text;
  const std::string later = text.substr(first);
  EXPECT_NE(later.find(up_to_date, up_to_date.size()), std::string::npos);  // said again by the next cycles
  EXPECT_FALSE(contains(later, "🔄 Periodic sync"));
  EXPECT_FALSE(contains(later, "✅ Network sync completed"));
}

// B learns A through its seed endpoint, copies A's genesis, pulls A's chain at
// start, and keeps following while A mines.
TEST(NodeOperation, SecondNodePullsAndFollowsAMiningNode) {
  TestNode a(orvo_test::closed_loopback_url());
  {
    auto guard = a.node->lock();
    auto chain = guard->chain()->lock();
    orvo_test::mine_empty_blocks(*chain, std::string(orvochain_core::kGenesisAddress), 12);
  }
  ASSERT_TRUE(a.node->lock()->start(fast_tasks()));

  TestNode b(a.rpc_url());
  ASSERT_TRUE(b.node->lock()->start(fast_tasks()));
  ASSERT_TRUE(eventually([&] { return b.height() == 12; }));
  EXPECT_EQ(b.hashes(), a.hashes());
  EXPECT_EQ(b.node->lock()->get_network_stats().network_height, 12u);
  // The initial and periodic syncs drew on the node's one budget for block replies.
  EXPECT_GT(b.node->lock()->fetch_budget()->high_water(), 0u);

  const auto miner = orvo_test::TestAccount::generate();
  ASSERT_TRUE(a.node->lock()->start_mining(orvochain_crypto::Address::from(miner.address)));
  ASSERT_TRUE(eventually([&] { return a.height() >= 15; }));
  a.node->lock()->stop_mining();
  // A may still finish the block it was on; then B must end equal to A.
  ASSERT_TRUE(eventually([&] { return a.node->lock()->runtime().mining_threads().running() == 0; }));
  ASSERT_TRUE(eventually([&] { return b.hashes() == a.hashes(); }));
  EXPECT_GT(b.node->lock()->get_balance(miner.address), 0u);

  // manual_sync with nothing new succeeds.
  EXPECT_TRUE(b.node->lock()->manual_sync());
}

// The manual sync runs on handles copied under the node's lock and needs the
// lock no more: here the caller itself still holds it, as a slow job might.
TEST(NodeOperation, ManualSyncRunsOnClonedHandlesWithoutTheNodeLock) {
  TestNode a(orvo_test::closed_loopback_url());
  {
    auto guard = a.node->lock();
    auto chain = guard->chain()->lock();
    orvo_test::mine_empty_blocks(*chain, std::string(orvochain_core::kGenesisAddress), 5);
  }
  ASSERT_TRUE(a.node->lock()->start(fast_tasks()));
  TestNode b(a.rpc_url());  // not started: no sync task of its own

  const manual_sync::SyncSource source = manual_sync::sync_source(*b.node->lock());
  std::stop_source stopped;
  stopped.request_stop();
  {
    auto held = b.node->lock();
    EXPECT_FALSE(manual_sync::manual_sync(source, stopped.get_token()));
    EXPECT_EQ(source.handles.chain->lock()->height(), 0u);
    ASSERT_TRUE(manual_sync::manual_sync(source));
  }
  EXPECT_EQ(b.height(), 5u);
  EXPECT_EQ(b.hashes(), a.hashes());
  // It drew on the node's budget for block replies, the one its other syncs share.
  EXPECT_GT(b.node->lock()->fetch_budget()->high_water(), 0u);
}

TEST(NodeOperation, MiningStartRefusesANodeFarBehind) {
  TestNode a(orvo_test::closed_loopback_url());
  const auto miner = orvochain_crypto::Address::from(orvo_test::TestAccount::generate().address);
  auto guard = a.node->lock();
  const auto& network = guard->network_height();

  network->store(11);  // local 0: 11 blocks behind
  LogCapture log;
  auto refused = guard->start_mining(miner);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Cannot start mining: blockchain is 11 blocks behind. Please wait for sync.");
  EXPECT_FALSE(guard->mining().is_mining);

  network->store(10);  // ten behind: warnings, then mining
  ASSERT_TRUE(guard->start_mining(miner));
  EXPECT_TRUE(guard->mining().is_mining);
  EXPECT_EQ(guard->get_network_stats().mining_address, miner.text());
  // A second start keeps the first loop.
  ASSERT_TRUE(guard->start_mining(orvochain_crypto::Address::from(orvo_test::TestAccount::generate().address)));
  EXPECT_EQ(guard->mining().mining_address, miner.text());
  guard->stop_mining();
  const std::string text = log.take();
  EXPECT_TRUE(contains(text, "⚠️ Blockchain not synced! Local: 0, Network: 10, Missing: 10 blocks"));
  EXPECT_TRUE(contains(text, "Mining is already running"));
  EXPECT_TRUE(contains(text, "🛑 Stop signal sent to mining loop"));
  EXPECT_FALSE(guard->mining().is_mining);
  EXPECT_FALSE(guard->mining().mining_address.has_value());
  EXPECT_FALSE(guard->mining().mining_flag);
}

// A transfer handed to the node is mined and confirmed; a refused one is reported.
TEST(NodeOperation, SubmittedTransferIsMinedAndConfirmed) {
  TestNode a(orvo_test::closed_loopback_url());
  const auto sender = orvo_test::TestAccount::generate();
  const auto recipient = orvo_test::TestAccount::generate();
  {
    auto guard = a.node->lock();
    auto chain = guard->chain()->lock();
    orvo_test::mine_empty_blocks(*chain, sender.address, 1);  // 50 ORVO to spend
  }
  auto tx = orvo_test::signed_transfer(sender, recipient.address, 7 * kUnitsPerOrvo, 0);

  ::testing::internal::CaptureStdout();
  auto sent = a.node->lock()->send_transaction(tx);
  auto again = a.node->lock()->send_transaction(tx);
  auto zero = a.node->lock()->send_transaction(orvo_test::signed_transfer(sender, recipient.address, 0, 1));
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_FALSE(again);
  EXPECT_FALSE(zero);
  EXPECT_TRUE(contains(out, "✅ Transaction successfully added to mempool: " + tx.id));
  EXPECT_TRUE(contains(out, "⚠️ Transaction not added to mempool (duplicate or invalid): " + tx.id));
  EXPECT_TRUE(contains(out, "ℹ️ No P2P network available for broadcasting"));
  EXPECT_TRUE(contains(out, "✅ Transaction processing completed: " + tx.id));

  ASSERT_TRUE(a.node->lock()->start_mining(orvochain_crypto::Address::from(sender.address)));
  ASSERT_TRUE(eventually([&] { return a.node->lock()->get_transaction_confirmation(tx.id).has_value(); }));
  a.node->lock()->stop_mining();
  EXPECT_EQ(a.node->lock()->get_balance(recipient.address), 7 * kUnitsPerOrvo);
  EXPECT_EQ(std::get<0>(a.node->lock()->get_mempool_stats()), 0u);
}

TEST(NodeOperation, ValidatorRegistrationFollowsTheMinimumStake) {
  TestNode a(orvo_test::closed_loopback_url());
  const auto address = orvochain_crypto::Address::from(orvo_test::TestAccount::generate().address);
  auto guard = a.node->lock();
  ::testing::internal::CaptureStdout();
  auto low = guard->register_pos_validator(address, 1000 * kUnitsPerOrvo - 1);
  auto ok = guard->register_pos_validator(address, 1000 * kUnitsPerOrvo);
  auto gone = guard->unregister_pos_validator(address);
  auto again = guard->unregister_pos_validator(address);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(low);
  EXPECT_EQ(low.error().message, "Insufficient stake: Minimum stake is 1000 ORVO");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(gone);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Validator not found");
  EXPECT_TRUE(contains(out, "🏦 Registering PoS validator: " + address.text() + " with stake: 1000 ORVO"));
  EXPECT_TRUE(contains(out, "✅ PoS validator " + address.text() + " registered successfully"));
  EXPECT_TRUE(contains(out, "❌ Failed to unregister PoS validator: Validator not found"));
  EXPECT_EQ(guard->consensus()->lock()->pos.total_stake(), 0u);
}

}  // namespace
}  // namespace orvochain_fullnode_wallet
