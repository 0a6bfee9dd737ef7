/*
 * Tests how a node starts up and what its query methods return. The fixture's config() aims every
 * discovery endpoint except the seed at a closed loopback port, so the only peer that can answer
 * is the seed URL a test passes in. make() builds the node and records a test failure if creation
 * fails. The genesis tests check log lines captured while the node is built and compare the
 * chain's first block with a peer's. The query tests mine blocks or write state directly under the
 * chain lock, then read it back through the node's getters.
 */
#include "node/blockchain_node.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "core/chain.hpp"
#include "fake_peer.hpp"
#include "log_capture.hpp"
#include "node/pull_sync.hpp"
#include "support/chain_blocks.hpp"
#include "support/loopback_http.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace orvochain_fullnode_wallet;
using blockchain_node::NodeConfig;
using orvo_node_test::contains;
using orvo_node_test::FakePeer;
using orvo_node_test::LogCapture;
using orvochain_core::Block;
using namespace std::chrono_literals;

// The blocks of a real chain kept in its own folder.
std::vector<Block> chain_blocks(int extra_blocks = 0) {
  // Each call opens a fresh store in its own temporary folder, so the blocks start from that
  // store's genesis. Any extra blocks are mined to the genesis address.
  orvo_test::TempFolder tmp;
  auto chain = orvochain_core::Blockchain::open(tmp.path() / "blockchain.db");
  EXPECT_TRUE(chain.has_value());
  if (extra_blocks > 0) orvo_test::mine_empty_blocks(*chain, std::string(orvochain_core::kGenesisAddress), extra_blocks);
  return chain->blocks();
}

class BlockchainNodeTest : public ::testing::Test {
 protected:
  // Registry endpoints at a closed port (its built-in "/rpc" fails at once), the
  // seed endpoint as given.
  NodeConfig config(std::string seed_url) {
    NodeConfig c;
    // The data folder sits under the fixture's temporary folder, so each test starts with no store
    // unless it creates one.
    c.data_dir = tmp_.path() / "orvochain";
    // SharedNodeHandle expects rpc_port() to report this 0 back.
    c.rpc_port = 0;
    // Short request and connect timeouts keep the attempts at unreachable endpoints brief.
    c.request_timeout = 2s;
    c.connect_timeout = 1s;
    c.discovery.endpoints.registry_base = closed_;
    c.discovery.endpoints.seed_rpc_url = std::move(seed_url);
    c.discovery.endpoints.ip_echo_url = closed_ + "/ip";
    c.discovery.cache_path = c.data_dir / "peers_cache.json";
    c.discovery.request_timeout = 2s;
    c.discovery.connect_timeout = 1s;
    return c;
  }
  BlockchainNode make(NodeConfig c) {
    auto node = BlockchainNode::create(std::move(c));
    EXPECT_TRUE(node.has_value()) << (node ? "" : node.error().message);
    return std::move(*node);
  }

  orvo_test::TempFolder tmp_;
  // Loopback URL whose port refuses connections. Endpoints set to it fail without waiting for a
  // timeout.
  std::string closed_ = orvo_test::closed_loopback_url();
};

TEST_F(BlockchainNodeTest, CopiesAVerifiedNetworkGenesis) {
  const auto peer_blocks = chain_blocks();
  FakePeer peer(peer_blocks);
  LogCapture log;
  BlockchainNode node = make(config(peer.url()));
  const std::string out = log.take();

  auto chain = node.chain()->lock();
  EXPECT_EQ(chain->blocks().front(), peer_blocks.front());
  EXPECT_TRUE(contains(out, "📭 No existing blockchain database found - fetching network genesis..."));
  EXPECT_TRUE(contains(out, "✅ Fetched network genesis block, initializing blockchain..."));
  EXPECT_TRUE(contains(out, "📦 Blockchain node initialized with network genesis at: \""));
  // The genesis reply was read within room reserved in the node's own budget,
  // the one its syncs draw on.
  EXPECT_EQ(node.fetch_budget()->high_water(),
            genesis_fetch::kGenesisReplyBytes + pull_sync::kFetchRequestOverheadBytes);
  // The budget's high water is exactly the genesis reply room plus one request's overhead, and
  // part of it was actually taken. in_use returning to 0 shows the reservation was released after
  // the fetch.
  EXPECT_GT(node.fetch_budget()->taken_high_water(), 0u);
  EXPECT_EQ(node.fetch_budget()->in_use(), 0u);
}

// A first peer whose genesis reply cannot found the chain (a forged block, or
// a reply that would take more memory than a genesis reply may) is passed
// over for the next.
TEST_F(BlockchainNodeTest, RefusedGenesisMovesOnToTheNextPeer) {
  const auto good = chain_blocks();
  Block forged = good.front();
  // The header keeps its old hash, so the block no longer verifies.
  forged.header.miner = "0x1111111111111111111111111111111111111111";  // hash no longer matches
  // Wraps a block's compact JSON in a JSON-RPC reply and places `beside` inside "result", just
  // after "block".
  const auto reply_text = [](const Block& b, const std::string& beside) {
    return R"({"id":1,"jsonrpc":"2.0","result":{"block":)" + orvochain_core::dump_compact(*orvochain_core::write_block_json(b)) +
           beside + "}}";
  };
  std::string empty_arrays = R"(,"junk":[[])";
  while (empty_arrays.size() < (8u << 20)) empty_arrays += ",[]";  // some 24 bytes of document per byte
  empty_arrays += "]";
  const struct {
    const char* name;
    std::string first;
    std::string line;
  } cases[] = {
      {"a forged block", reply_text(forged, ""), "⚠️ Genesis block from {0} refused"},
      // Read whole, it would have given the right block: the next peer is asked only when it was refused.
      {"8 MiB of empty arrays beside the block", reply_text(good.front(), empty_arrays),
       "🌐 Fetching genesis block from {1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvo_test::TempFolder dir;
    // One server, two peers: "/rpc" (the registry's built-in, tried first)
    // answers with the case's reply; "/z-seed" with the real block.
    orvo_test::LoopbackHttpServer srv;
    srv.server().Post("/rpc", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(c.first, "application/json");
    });
    srv.server().Post("/z-seed", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(reply_text(good.front(), ""), "application/json");
    });
    srv.start();

    // Each case gets its own data folder and peer cache. Otherwise the second case would find the
    // first case's store and fetch nothing, as AnExistingStoreIsOpenedWithoutAskingAnyone shows.
    auto cfg = config(srv.url("/z-seed"));
    cfg.data_dir = dir.path() / "orvochain";
    cfg.discovery.cache_path = cfg.data_dir / "peers_cache.json";
    // Aims the registry at this server, so its built-in "/rpc" reaches the handler above.
    cfg.discovery.endpoints.registry_base = srv.url();
    LogCapture log;
    BlockchainNode node = make(std::move(cfg));
    const std::string out = log.take();
    // The line is only known at run time, so it goes through fmt::runtime. {0} is the "/rpc" URL
    // and {1} is the "/z-seed" URL.
    EXPECT_TRUE(contains(out, fmt::format(fmt::runtime(c.line), srv.url("/rpc"), srv.url("/z-seed")))) << out;
    EXPECT_EQ(node.chain()->lock()->blocks().front(), good.front());
  }
}

TEST_F(BlockchainNodeTest, NoPeerMeansALocalGenesis) {
  LogCapture log;
  // Both the seed and the registry are closed, so no genesis can be fetched.
  BlockchainNode node = make(config(orvo_test::closed_loopback_url()));
  const std::string out = log.take();
  EXPECT_TRUE(contains(out, "⚠️ Could not fetch network genesis - will create local genesis (may cause sync issues)"));
  EXPECT_TRUE(contains(out, "📦 Blockchain node initialized at: \""));

  auto stats = node.get_network_stats();
  EXPECT_EQ(stats.local_height, 0u);
  EXPECT_EQ(stats.network_height, 0u);
  EXPECT_EQ(stats.pending_transactions, 0u);
  // The count is 2 even though neither endpoint answered.
  EXPECT_EQ(stats.peer_count, 2u);
  EXPECT_FALSE(stats.is_mining);
  EXPECT_FALSE(stats.mining_address.has_value());
  // The local genesis credits kGenesisBalance to the genesis address, and no transaction has used
  // its nonce yet.
  EXPECT_EQ(node.get_balance(orvochain_core::kGenesisAddress), orvochain_core::kGenesisBalance);
  EXPECT_EQ(node.get_nonce(orvochain_core::kGenesisAddress), 0u);
  EXPECT_FALSE(node.p2p_network()->lock()->has_value());
  EXPECT_TRUE(std::filesystem::exists(tmp_.path() / "orvochain" / "blockchain.db"));
}

TEST_F(BlockchainNodeTest, AnExistingStoreIsOpenedWithoutAskingAnyone) {
  std::string first_hash;
  {
    // The inner scope destroys this node before the second one opens the same data folder.
    BlockchainNode node = make(config(closed_));
    first_hash = node.chain()->lock()->blocks().front().header.hash;
    orvo_test::mine_empty_blocks(*node.chain()->lock(), std::string(orvochain_core::kGenesisAddress), 2);
  }
  FakePeer peer(chain_blocks());
  LogCapture log;
  BlockchainNode node = make(config(peer.url()));
  const std::string out = log.take();
  // Zero requests to the peer show the existing store was opened without any network fetch.
  EXPECT_EQ(peer.requests(), 0);
  EXPECT_FALSE(contains(out, "📭 No existing blockchain database found"));
  EXPECT_FALSE(contains(out, "Fetching genesis block"));
  EXPECT_EQ(node.chain()->lock()->blocks().front().header.hash, first_hash);
  // The network height starts at the local height.
  EXPECT_EQ(node.get_blockchain_height(), 2u);
  EXPECT_EQ(node.network_height()->load(), 2u);
}

TEST_F(BlockchainNodeTest, LatestBlocksNewestFirst) {
  BlockchainNode node = make(config(closed_));
  EXPECT_EQ(node.get_latest_blocks(10).size(), 1u);  // just the genesis block
  orvo_test::mine_empty_blocks(*node.chain()->lock(), std::string(orvochain_core::kGenesisAddress), 24);

  auto rows = node.get_latest_blocks(10);
  ASSERT_EQ(rows.size(), 10u);
  // 24 blocks on top of genesis give heights 0 to 24. Newest first, the ten rows hold heights 24
  // down to 15.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].height, 24 - i);
  auto chain = node.chain()->lock();
  const Block& top = chain->blocks().back();
  EXPECT_EQ(rows[0].hash, top.header.hash);
  EXPECT_EQ(rows[0].miner, top.header.miner);
  EXPECT_EQ(rows[0].timestamp, top.header.timestamp.unix_seconds());
  EXPECT_EQ(rows[0].transaction_count, 0u);
}

TEST_F(BlockchainNodeTest, DeployedContractsNameAndType) {
  BlockchainNode node = make(config(closed_));
  auto contract = [](int n) {
    std::string hex = std::to_string(n);
    // Pads the decimal number with 'a' to 40 characters, e.g. contract(1) is "0x" followed by 39
    // 'a' and then "1".
    return "0x" + std::string(40 - hex.size(), 'a') + hex;
  };
  auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  {
    auto chain = node.chain()->lock();
    auto& state = chain->state();
    for (int n = 1; n <= 5; ++n) {
      orvochain_core::Account account;
      // A non-empty code hash marks each of these accounts as a deployed contract.
      account.code_hash = std::string(64, 'c');
      state.set_account(contract(n), account);
    }
    state.set_storage(contract(1), "name", bytes("Gold"));  // no type: ORV-20
    state.set_storage(contract(2), "contract_type", bytes("ORV-721"));
    state.set_storage(contract(3), "contract_type", bytes("\xff\xfe"));  // not UTF-8: ORV-20
    state.set_storage(contract(4), "name", bytes("\xc3"));                // not UTF-8: Unknown
    state.set_storage(contract(4), "contract_type", bytes("ORV-721"));
  }
  LogCapture log;
  auto rows = node.get_deployed_contracts();
  (void)log.take();
  // Keyed by address, so the order of the rows does not matter, and a size of 5 shows each
  // contract appears once.
  std::map<std::string, std::pair<std::string, std::string>> by_address;
  for (const auto& r : rows) by_address[r.address] = {r.name, r.contract_type};
  ASSERT_EQ(by_address.size(), 5u);
  EXPECT_EQ(by_address[contract(1)], std::make_pair(std::string("Gold"), std::string("ORV-20")));
  // With no stored name, the expected name follows the type: "NFT Collection" for ORV-721 and
  // "Token Contract" for ORV-20.
  EXPECT_EQ(by_address[contract(2)], std::make_pair(std::string("NFT Collection"), std::string("ORV-721")));
  EXPECT_EQ(by_address[contract(3)], std::make_pair(std::string("Token Contract"), std::string("ORV-20")));
  EXPECT_EQ(by_address[contract(4)], std::make_pair(std::string("Unknown"), std::string("ORV-721")));
  // Contract 5 has no storage at all, so it gets both defaults.
  EXPECT_EQ(by_address[contract(5)], std::make_pair(std::string("Token Contract"), std::string("ORV-20")));
}

TEST_F(BlockchainNodeTest, PoolPeersAndConfirmationQueries) {
  BlockchainNode node = make(config(closed_));
  // A hash that no block holds has no confirmation.
  EXPECT_FALSE(node.get_transaction_confirmation(std::string(64, 'a')).has_value());
  EXPECT_EQ(node.get_known_peers(), node.peer_discovery()->current_peers());

  auto sender = orvo_test::TestAccount::generate();
  ASSERT_TRUE(node.mempool()->add_transaction(orvo_test::signed_transfer(sender, orvochain_core::kGenesisAddress, 5, 0), 0));
  auto [count, size, fees] = node.get_mempool_stats();
  EXPECT_EQ(count, 1u);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(fees, 0u);
  // The network stats report the mempool's count as pending transactions.
  EXPECT_EQ(node.get_network_stats().pending_transactions, 1u);

  // Mining fields set directly on the node show up in the next get_network_stats call.
  node.mining().is_mining = true;
  node.mining().mining_address = sender.address;
  auto stats = node.get_network_stats();
  EXPECT_TRUE(stats.is_mining);
  EXPECT_EQ(stats.mining_address, sender.address);
}

TEST_F(BlockchainNodeTest, DataFolderThatCannotBeCreatedFailsConstruction) {
  // A plain file named "blocker" makes "blocker/orvochain" impossible to create, because its
  // parent is not a folder.
  std::ofstream(tmp_.path() / "blocker") << "a file";
  auto c = config(closed_);
  c.data_dir = tmp_.path() / "blocker" / "orvochain";
  auto node = BlockchainNode::create(std::move(c));
  ASSERT_FALSE(node.has_value());
  EXPECT_TRUE(contains(node.error().message, "Failed to create data folder"));
}

TEST_F(BlockchainNodeTest, SharedNodeHandle) {
  // The node is moved into a NodeMutex, and each lock() call gives access to it. Height 0 means
  // the store holds only its genesis.
  auto node = std::make_shared<NodeMutex>(make(config(closed_)));
  EXPECT_EQ(node->lock()->get_blockchain_height(), 0u);
  EXPECT_EQ(node->lock()->rpc_port(), 0u);
}

}  // namespace
