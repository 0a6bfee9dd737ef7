// The node's periodic sync and its miner on a disk that fills up and gets space
// back, with the chain store on real RocksDB whose file writes fail while the
// disk is full: each failed write is logged and the node goes on, and once
// space returns the next block is accepted by the same running store.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "core/rocks_storage.hpp"
#include "log_capture.hpp"
#include "node/background_tasks.hpp"
#include "node/mining.hpp"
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

  const auto discovery = orvo_node_test::seed_only_discovery(local_dir.path(), peer.url());
  ASSERT_TRUE(discovery);

  disk.set_full(true);
  orvo_node_test::LogCapture log;
  {
    background_tasks::NodeRuntime runtime;
    runtime.spawn_periodic_sync(discovery,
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

// A node restarted on a nearly full disk: its store has just opened (RocksDB
// flushed the recovered log, so it holds nothing in memory), its first sync
// write fails, and the next write to the store is a mined block. That write
// used to end the process. Now the miner's blocks are refused and logged while
// the disk is full, mining goes on, and once space returns a mined block is
// accepted and the chain reads back whole after a restart.
TEST(FullDiskSync, MinedBlockAfterAFailedSyncWriteIsRefusedUntilSpaceReturns) {
  orvo_test::TempFolder source_dir;
  orvo_test::TempFolder local_dir;
  orvo_test::FullDiskEnv disk;
  auto source = orvo_node_test::open_chain(source_dir.path());
  orvo_test::mine_empty_blocks(*source->lock(), orvo_test::TestAccount::generate().address, 3);
  orvo_node_test::RealPeer peer(source);

  const auto db = local_dir.path() / "blockchain.db";
  {
    // The first start copied the network's genesis block.
    auto first = orvochain_core::Blockchain::new_with_genesis(db, *source->lock()->get_block(0));
    ASSERT_TRUE(first) << first.error().message();
  }
  auto storage = orvochain_core::RocksStorage::open(db, disk.env());
  ASSERT_TRUE(storage) << storage.error().message();
  auto local = orvochain_core::Blockchain::open(std::unique_ptr<orvochain_core::ChainStorage>(std::move(*storage)));
  ASSERT_TRUE(local) << local.error().message();
  orvo_platform::HttpClientOptions client_options;
  client_options.request_timeout = 10s;
  pull_sync::SyncHandles handles{*orvo_platform::HttpClient::create(client_options),
                                 orvo_node_test::share(std::move(*local)),
                                 std::make_shared<std::atomic<std::uint64_t>>(0)};
  auto height = [&] { return handles.chain->lock()->height(); };

  orvo_node_test::LogCapture log;
  disk.set_full(true);
  auto synced = pull_sync::sync_with_peer_endpoint(peer.url(), handles);
  ASSERT_TRUE(synced) << synced.error().message;
  EXPECT_FALSE(*synced);
  EXPECT_EQ(height(), 0u);

  const std::string miner = orvo_test::TestAccount::generate().address;
  {
    auto run = std::make_shared<std::atomic<bool>>(true);
    mining::MiningThreads threads;
    const int refused_before = disk.refused_writes();
    ASSERT_TRUE(threads.launch(mining::MiningContext{
        miner, run, std::make_shared<mempool::Mempool>(), handles.chain,
        std::make_shared<orvo_platform::Mutex<orvochain_consensus::HybridConsensus>>(),
        mining::MiningTimings{5ms, 1ms}}));
    // Mined blocks meet the full disk, again and again.
    ASSERT_TRUE(eventually([&] { return disk.refused_writes() >= refused_before + 3; }));
    EXPECT_EQ(height(), 0u);
    disk.set_full(false);
    ASSERT_TRUE(eventually([&] { return height() >= 2; })) << "height " << height();
    threads.stop_and_join();
  }
  const std::string text = log.take();
  EXPECT_TRUE(contains(text, "❌ Failed to add block 1 to blockchain: ")) << text;
  EXPECT_TRUE(contains(text, "❌ Failed to add mined block: ")) << text;
  EXPECT_TRUE(contains(text, "No space left on device")) << text;

  const std::vector<orvochain_core::Block> accepted = handles.chain->lock()->blocks();
  EXPECT_EQ(accepted.front(), *source->lock()->get_block(0));
  for (std::size_t i = 1; i < accepted.size(); ++i) EXPECT_EQ(accepted[i].header.miner, miner);
  handles.chain.reset();  // closes the store, as a restart does
  auto restarted = orvochain_core::Blockchain::open(db);
  ASSERT_TRUE(restarted) << restarted.error().message();
  EXPECT_EQ(restarted->blocks(), accepted);
}

}  // namespace
}  // namespace orvochain_fullnode_wallet
