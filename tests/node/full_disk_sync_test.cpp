// Pull-sync onto a disk that fills up and gets space back, with the chain store
// on real RocksDB whose file writes fail while the disk is full: the failed
// write is logged and the node goes on, and the next sync after space returns
// is accepted by the same running store.
#include <gtest/gtest.h>

#include "core/rocks_storage.hpp"
#include "log_capture.hpp"
#include "node/pull_sync.hpp"
#include "support/full_disk_env.hpp"
#include "sync_peers.hpp"

namespace orvochain_fullnode_wallet::pull_sync {
namespace {

using namespace std::chrono_literals;
using orvo_node_test::contains;

orvo_platform::HttpClient quick_client() {
  orvo_platform::HttpClientOptions options;
  options.request_timeout = 1500ms;
  options.connect_timeout = 1000ms;
  return *orvo_platform::HttpClient::create(options);
}

TEST(FullDiskSync, FailedWriteIsLoggedAndTheNextSyncAfterSpaceReturnsIsAccepted) {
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
  const SyncHandles handles{quick_client(), orvo_node_test::share(std::move(*local)),
                            std::make_shared<std::atomic<std::uint64_t>>(0)};

  disk.set_full(true);
  {
    orvo_node_test::LogCapture log;
    auto r = sync_with_peer_endpoint(peer.url(), handles);
    const std::string text = log.take();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_FALSE(*r);
    EXPECT_TRUE(contains(text, "❌ Failed to add block 1 to blockchain: ")) << text;
    EXPECT_TRUE(contains(text, "No space left on device")) << text;
  }
  EXPECT_EQ(handles.chain->lock()->height(), 0u);

  disk.set_full(false);
  auto r = sync_with_peer_endpoint(peer.url(), handles);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(*r);
  EXPECT_EQ(handles.chain->lock()->blocks(), source->lock()->blocks());
}

}  // namespace
}  // namespace orvochain_fullnode_wallet::pull_sync
