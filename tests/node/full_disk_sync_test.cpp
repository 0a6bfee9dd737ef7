// The node's periodic sync onto a disk that fills up and gets space back, with
// the chain store on real RocksDB whose file writes fail while the disk is
// full: each failed write is logged and the node goes on, and once space
// returns the next cycle is accepted by the same running store.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "core/rocks_storage.hpp"
#include "log_capture.hpp"
#include "node/background_tasks.hpp"
#include "node/peer_discovery.hpp"
#include "support/eventually.hpp"
#include "support/full_disk_env.hpp"
#include "sync_peers.hpp"

namespace orvochain_fullnode_wallet {
namespace {

using namespace std::chrono_literals;
using orvo_node_test::contains;

using orvo_test::eventually;

TEST(FullDiskSync, PeriodicSyncLogsFailedWritesAndGoesOnOnceSpaceReturns) {
  orvo_test::TempFolder source_dir;
  orvo_test::TempFolder local_dir;
  orvo_test::FullDiskEnv disk;
  auto source = orvo_node_test::open_chain(source_dir.path());
  {
    auto guard = source->lock();
    orvo_test::mine_empty_blocks(*guard, orvo_test::TestAccount::generate().address, 30);
  }
  orvo_node_test::RealPeer peer(source);

  auto storage = orvochain_core::RocksStorage::open(local_dir.path() / "blockchain.db", disk.env());
  ASSERT_TRUE(storage) << storage.error().message();
  auto local = orvochain_core::Blockchain::new_with_genesis(
      std::unique_ptr<orvochain_core::ChainStorage>(std::move(*storage)), *source->lock()->get_block(0));
  ASSERT_TRUE(local) << local.error().message();
  orvo_platform::HttpClientOptions client_options;
  client_options.request_timeout = 1500ms;
  client_options.connect_timeout = 1000ms;
  const pull_sync::SyncHandles handles{*orvo_platform::HttpClient::create(client_options),
                                       orvo_node_test::share(std::move(*local)),
                                       std::make_shared<std::atomic<std::uint64_t>>(0)};

  const std::string closed = orvo_test::closed_loopback_url();
  peer_discovery::PeerDiscoveryConfig config;
  config.endpoints.registry_base = closed;
  config.endpoints.seed_rpc_url = peer.url();
  config.endpoints.ip_echo_url = closed + "/ip";
  config.cache_path = local_dir.path() / "peers_cache.json";
  config.request_timeout = 1500ms;
  config.connect_timeout = 1000ms;
  auto discovery = peer_discovery::PeerDiscovery::create(std::move(config));
  ASSERT_TRUE(discovery) << discovery.error().message;

  disk.set_full(true);
  orvo_node_test::LogCapture log;
  {
    background_tasks::NodeRuntime runtime;
    runtime.spawn_periodic_sync(std::make_shared<const peer_discovery::PeerDiscovery>(std::move(*discovery)),
                                handles, 50ms);
    // Writes fail on the full disk; the node logs them and keeps syncing.
    ASSERT_TRUE(eventually([&] { return disk.refused_writes() >= 3; }));
    EXPECT_EQ(handles.chain->lock()->height(), 0u);
    disk.set_full(false);
    ASSERT_TRUE(eventually([&] { return handles.chain->lock()->height() == 30u; }))
        << "height " << handles.chain->lock()->height();
  }
  const std::string text = log.take();
  EXPECT_TRUE(contains(text, "❌ Failed to add block 1 to blockchain: ")) << text;
  EXPECT_TRUE(contains(text, "No space left on device")) << text;
  EXPECT_EQ(handles.chain->lock()->blocks(), source->lock()->blocks());
}

}  // namespace
}  // namespace orvochain_fullnode_wallet
