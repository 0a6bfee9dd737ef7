// Node processes on loopback: a headless node answers on its port, a second
// node pulls the first one's chain, keeps what it had when killed mid-sync, leaves a
// forging peer for an honest one, and takes blocks mined by a node in this process.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "app/node_process.hpp"
#include "node/background_tasks.hpp"
#include "node/blockchain_node.hpp"
#include "node/sync_peers.hpp"

namespace orvo_app_test {
namespace {

TEST(NodeProcessTest, HeadlessNodeAnswersBlockchainInfo) {
  orvo_test::TempFolder home;
  const std::uint16_t port = free_port();
  NodeProcess a(home.path(), Endpoints{}, port, "a");
  ASSERT_TRUE(eventually([&] { return a.height().has_value(); })) << a.process().err();
  auto info = a.call("orvo_getBlockchainInfo");
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["height"], 0);
  EXPECT_EQ((*info)["total_blocks"], 1);

  // The listener answers before the start task prints its last line; wait for it.
  EXPECT_TRUE(a.process().wait_for_output("✅ Blockchain node started successfully", std::chrono::seconds(60)));
  const std::string err = a.process().err();
  for (const std::string& line : std::vector<std::string>{
           "🚀 Starting OrvoChain Full Node Wallet (Headless Mode)", "🌐 Wallet running in headless mode",
        "📡 RPC endpoint: http://127.0.0.1:" + std::to_string(port), "🔗 P2P port: 13345",
        "💼 Wallet services are active. Press Ctrl+C to stop.", "✅ Blockchain node started successfully"}) {
    EXPECT_NE(err.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(std::filesystem::exists(data_dir_for_home(home.path()) / "blockchain.db"));
  EXPECT_TRUE(std::filesystem::exists(data_dir_for_home(home.path()) / "wallets"));
  EXPECT_TRUE(a.process().running());
}

TEST(NodeProcessTest, WindowThatCannotOpenFallsBackToHeadless) {
  orvo_test::TempFolder home;
  const std::uint16_t port = free_port();
  orvo_test::ChildProcess child(ORVO_BINARY_PATH, {"--rpc-port", std::to_string(port)},
                                {{"HOME", home.path().string()},
                                 {"ORVOCHAIN_REGISTRY_URL", orvo_test::closed_loopback_url()},
                                 {"ORVOCHAIN_SEED_RPC_URL", orvo_test::closed_loopback_url()},
                                 {"ORVOCHAIN_IP_ECHO_URL", orvo_test::closed_loopback_url("/ip")}},
                                home.path());
  ASSERT_TRUE(child.wait_for_output("🌐 Wallet running in headless mode (GUI fallback)", 60s)) << child.err();
  const std::string err = child.err();
  EXPECT_NE(err.find("🖥️ Starting GUI mode..."), std::string::npos);
  EXPECT_NE(err.find("GUI Error: "), std::string::npos);
  EXPECT_NE(err.find("🔄 Falling back to headless mode..."), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(data_dir_for_home(home.path()) / "nft_storage"));
  EXPECT_TRUE(child.running());
}

// Answers every request only when released (or after a minute): a registry,
// peer and address echo that keep a node's requests waiting.
class StallingServer {
 public:
  StallingServer() {
    const auto stall = [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      released_cv_.wait_for(lock, 60s, [this] { return released_; });
      res.status = 503;
    };
    http_.server().Get(".*", stall);
    http_.server().Post(".*", stall);
    http_.start();
  }
  ~StallingServer() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
    http_.stop();
  }
  std::string url(std::string_view path = "") const { return http_.url(path); }

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  orvo_test::LoopbackHttpServer http_;
};

// The window state cannot be built (its NFT storage folder is a file) just
// after the node-start task began asking a registry and peers that hold their
// answers for a minute. The task and the node's tasks are stopped first, their
// requests ending at once, and then the error line ends the program: well
// within the 10-second request timeout, let alone the peers' minute.
TEST(NodeProcessTest, StartUpFailureAfterNodeStartEndsWithoutWaitingForPeers) {
  orvo_test::TempFolder home;
  build_chain_for_home(home.path(), 0);  // an existing store: no genesis fetch before the failure
  std::ofstream(data_dir_for_home(home.path()) / "nft_storage") << "not a folder";
  StallingServer stalling;
  orvo_test::ChildProcess child(ORVO_BINARY_PATH, {"--rpc-port", std::to_string(free_port())},
                                {{"HOME", home.path().string()},
                                 {"ORVOCHAIN_REGISTRY_URL", stalling.url()},
                                 {"ORVOCHAIN_SEED_RPC_URL", stalling.url()},
                                 {"ORVOCHAIN_IP_ECHO_URL", stalling.url("/ip")},
                                 {"ORVOCHAIN_MASTER_PASSWORD", "test-master-password"}},
                                home.path());
  // Waiting out even one request's timeout, then the next, would take 20 s.
  ASSERT_EQ(child.wait_for_exit(15s), 1) << child.err();
  const std::string err = child.err();
  EXPECT_NE(err.find("🔄 Starting blockchain node..."), std::string::npos) << err;
  const auto error_line = err.find("Error: Failed to create NFT manager");
  ASSERT_NE(error_line, std::string::npos) << err;
  // No record of a task follows it: they had ended before it was written.
  EXPECT_EQ(err.find("\n[", error_line), std::string::npos) << err;
}

// Passes JSON-RPC requests on to `upstream`, but holds back every request for a
// block above `gate` until open() is called: a node syncing through it stops
// at the gate, mid-sync, for as long as the test needs.
class GatedRelay {
 public:
  GatedRelay(std::string upstream, std::uint64_t gate) : upstream_(std::move(upstream)), gate_(gate) {
    // Each held request keeps a server thread. A syncing node keeps several
    // requests in flight (twice as many while its first and periodic syncs
    // overlap), and a request at or below the gate must never queue behind
    // held ones.
    http_.server().new_task_queue = [] { return new httplib::ThreadPool(64); };
    http_.server().Post("/", [this](const httplib::Request& req, httplib::Response& res) {
      if (above_gate(req.body)) {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
      }
      auto reply = client_.post_json(upstream_, req.body);
      if (!reply) {
        res.status = 502;
        return;
      }
      res.status = static_cast<int>(reply->status);
      res.set_content(reply->body, "application/json");
    });
    http_.start();
  }
  ~GatedRelay() {
    open();  // held requests finish, so the server can stop
    http_.stop();
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  std::string url() const { return http_.url(); }

 private:
  bool above_gate(const std::string& body) const {
    auto request = orvochain_core::parse_json(body);
    if (!request || !request->is_object() || request->value("method", std::string{}) != "orvo_getBlockByNumber") {
      return false;
    }
    auto height = orvo_node_test::requested_height(request->value("params", Json::array()));
    return height && *height > gate_;
  }

  std::string upstream_;
  std::uint64_t gate_;
  orvo_platform::HttpClient client_ = test_client();
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  orvo_test::LoopbackHttpServer http_;
};

TEST(NodeProcessTest, SecondNodePullsTheChainAndResumesAfterBeingKilled) {
  orvo_test::TempFolder home_a;
  orvo_test::TempFolder home_b;
  const auto a_hashes = build_chain_for_home(home_a.path(), 300);
  NodeProcess a(home_a.path(), Endpoints{}, free_port(), "a");
  ASSERT_TRUE(eventually([&] { return a.height() == 300u; })) << a.process().err();

  constexpr std::uint64_t kGate = 150;
  GatedRelay relay(a.url(), kGate);
  Endpoints to_a;
  to_a.seed = relay.url();
  NodeProcess b(home_b.path(), to_a, free_port(), "b");
  // B stops at the gate, waiting for the next block, and is killed there.
  ASSERT_TRUE(eventually([&] { return b.height() == kGate; })) << b.process().err();
  b.kill();
  EXPECT_FALSE(b.height().has_value());  // the listener is gone with the process
  {
    // Killed mid-sync, B's store holds every block it had accepted.
    auto stored = orvochain_core::Blockchain::open(data_dir_for_home(home_b.path()) / "blockchain.db");
    ASSERT_TRUE(stored) << stored.error().message();
    ASSERT_EQ(stored->height(), kGate);
    EXPECT_EQ(stored->latest_block().header.hash, a_hashes[kGate]);
  }

  relay.open();
  b.start();
  ASSERT_TRUE(eventually([&] { return b.height() == 300u; }, 120s)) << b.process().err();
  EXPECT_EQ(b.hashes(300), a_hashes);
  // The restart opened the store B had: it did not fetch a genesis again.
  EXPECT_EQ(b.process().err().find("No existing blockchain database found"), std::string::npos);
}

// A first start killed the moment its store appears, before the network's
// genesis block is written, must not leave the node on a chain of its own: the
// next start fetches the network's genesis again and syncs.
TEST(NodeProcessTest, FirstStartKilledAsItsStoreAppearsStillJoinsTheNetwork) {
  orvo_test::TempFolder origin;
  const auto hashes = build_chain_for_home(origin.path(), 4);
  std::vector<orvochain_core::Block> blocks;
  {
    auto chain = orvochain_core::Blockchain::open(data_dir_for_home(origin.path()) / "blockchain.db");
    ASSERT_TRUE(chain);
    blocks = chain->blocks();
  }
  orvo_node_test::ScriptedPeer peer([&](const std::string& method, const Json& params) -> std::optional<Json> {
    if (method == "orvo_getBlockchainInfo") return orvo_node_test::chain_info(blocks.size() - 1);
    auto h = orvo_node_test::requested_height(params);
    if (!h || *h >= blocks.size()) return std::nullopt;
    return orvo_node_test::block_result(blocks[*h]);
  });
  Endpoints to_peer;
  to_peer.seed = peer.url();

  // The kill must land between the store's creation and the genesis write;
  // a round where it came too late is tried again.
  bool landed = false;
  for (int round = 0; round < 10 && !landed; ++round) {
    orvo_test::TempFolder home;
    const auto db = data_dir_for_home(home.path()) / "blockchain.db";
    NodeProcess b(home.path(), to_peer, free_port(), "b");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(db / "CURRENT") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100us);
    }
    b.kill();
    ASSERT_TRUE(std::filesystem::exists(db / "CURRENT")) << b.process().err();
    auto holds = orvochain_core::Blockchain::holds_chain(db);
    ASSERT_TRUE(holds) << holds.error().message();
    if (*holds) continue;
    landed = true;

    b.start();
    ASSERT_TRUE(eventually([&] { return b.height() == blocks.size() - 1; })) << b.process().err();
    EXPECT_EQ(b.hashes(blocks.size() - 1), hashes);
  }
  EXPECT_TRUE(landed) << "no kill landed before the genesis block was written";
}

// The registry stand-in lists a forging peer and the honest node. The forger
// claims a great height and serves a block with a forged link; B leaves it and
// ends equal to the honest node.
TEST(NodeProcessTest, ForgingPeerIsAbandonedForAnHonestOne) {
  orvo_test::TempFolder home_a;
  orvo_test::TempFolder home_b;
  build_chain_for_home(home_a.path(), 12);
  std::vector<orvochain_core::Block> blocks;
  {
    auto chain = orvochain_core::Blockchain::open(data_dir_for_home(home_a.path()) / "blockchain.db");
    ASSERT_TRUE(chain);
    blocks = chain->blocks();
  }
  NodeProcess a(home_a.path(), Endpoints{}, free_port(), "a");
  ASSERT_TRUE(eventually([&] { return a.height() == 12u; })) << a.process().err();

  orvo_node_test::ScriptedPeer forger([&](const std::string& method, const Json& params) -> std::optional<Json> {
    if (method == "orvo_getBlockchainInfo") return orvo_node_test::chain_info(5000);
    auto h = orvo_node_test::requested_height(params);
    if (!h || *h >= blocks.size()) return std::nullopt;
    auto block = blocks[*h];
    if (*h == 6) block.header.previous_hash = std::string(64, 'f');
    return orvo_node_test::block_result(block);
  });
  orvo_test::LoopbackHttpServer registry;
  const std::string listing =
      orvochain_core::dump_compact(Json{{"peers", Json::array({forger.url(), a.url()})}});
  registry.server().Get("/api/peer-registration.php", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(listing, "application/json");
  });
  registry.start();

  Endpoints via_registry;
  via_registry.registry = registry.url();
  NodeProcess b(home_b.path(), via_registry, free_port(), "b");
  ASSERT_TRUE(eventually([&] { return b.height() == 12u; })) << b.process().err();
  EXPECT_EQ(b.hashes(12), a.hashes(12));
  const std::string err = b.process().err();
  EXPECT_NE(err.find("Peer " + forger.url() + " did not return full block data"), std::string::npos) << err;
  EXPECT_GT(forger.requests(), 0);
}

// A node in this process mines; a node process that knows it pulls the mined
// blocks and ends with the same chain.
TEST(NodeProcessTest, BlocksMinedInProcessAreAcceptedByAnotherNode) {
  orvo_test::TempFolder home_a;
  orvo_test::TempFolder home_b;
  orvochain_fullnode_wallet::blockchain_node::NodeConfig config;
  config.data_dir = data_dir_for_home(home_a.path());
  config.rpc_port = free_port();
  config.request_timeout = 5s;
  config.discovery.endpoints.registry_base = orvo_test::closed_loopback_url();
  config.discovery.endpoints.seed_rpc_url = orvo_test::closed_loopback_url();
  config.discovery.endpoints.ip_echo_url = orvo_test::closed_loopback_url("/ip");
  config.discovery.cache_path = config.data_dir / "peers_cache.json";
  auto created = orvochain_fullnode_wallet::BlockchainNode::create(config);
  ASSERT_TRUE(created) << created.error().message;
  auto a = std::make_shared<orvochain_fullnode_wallet::NodeMutex>(std::move(*created));
  orvochain_fullnode_wallet::background_tasks::StartOptions options;
  options.rpc_bind_address = "127.0.0.1";
  a->lock()->runtime().set_mining_timings({50ms, 10ms});
  ASSERT_TRUE(a->lock()->start(options));
  const auto miner = orvo_test::TestAccount::generate();
  ASSERT_TRUE(a->lock()->start_mining(orvochain_crypto::Address::from(miner.address)));
  ASSERT_TRUE(eventually([&] { return a->lock()->get_blockchain_height() >= 5; }));
  a->lock()->stop_mining();
  ASSERT_TRUE(eventually([&] { return a->lock()->runtime().mining_threads().running() == 0; }));
  const std::uint64_t mined = a->lock()->get_blockchain_height();

  Endpoints to_a;
  to_a.seed = "http://127.0.0.1:" + std::to_string(config.rpc_port);
  NodeProcess b(home_b.path(), to_a, free_port(), "b");
  ASSERT_TRUE(eventually([&] { return b.height() == mined; })) << b.process().err();
  std::vector<std::string> a_hashes;
  {
    // Named guards: temporaries in the range expression would unlock before the loop runs.
    auto node = a->lock();
    auto chain = node->chain()->lock();
    for (const auto& blk : chain->blocks()) a_hashes.push_back(blk.header.hash);
  }
  EXPECT_EQ(b.hashes(mined), a_hashes);
}

}  // namespace
}  // namespace orvo_app_test
