// The node's periodic sync keeps going after a round that failed: memory that
// runs out while a round's blocks are checked costs that round, and the next
// one brings the chain up.
#include <gtest/gtest.h>

#include <atomic>

#include "core/failing_allocator.hpp"
#include "core/header_hash_scope.hpp"
#include "log_capture.hpp"
#include "node/background_tasks.hpp"
#include "node/peer_discovery.hpp"
#include "support/eventually.hpp"
#include "sync_peers.hpp"

namespace orvochain_fullnode_wallet {
namespace {

using namespace std::chrono_literals;
using orvo_node_test::contains;

std::atomic<std::uint64_t> hashes_before_failure{0};
bool a_header_hash_has_begun() { return orvochain_core::header_hashes_computed() > hashes_before_failure.load(); }

TEST(PeriodicSync, GoesOnAfterARoundThatRanOutOfMemory) {
  orvo_test::TempFolder source_dir;
  orvo_test::TempFolder local_dir;
  auto source = orvo_node_test::open_chain(source_dir.path());
  {
    auto guard = source->lock();
    orvo_test::mine_empty_blocks(*guard, orvo_test::TestAccount::generate().address, 2);
  }
  orvo_node_test::RealPeer peer(source);
  // At height 1 already: past the genesis check (which may hash a header of its
  // own), with one block to pull, so that no other request is being read while
  // it is checked.
  auto local = orvo_node_test::chain_on_same_genesis(local_dir.path(), source);
  const auto first_block = *source->lock()->get_block(1);
  ASSERT_TRUE(local->lock()->add_block(first_block));

  orvo_platform::HttpClientOptions client_options;
  client_options.request_timeout = 1500ms;
  client_options.connect_timeout = 1000ms;
  const pull_sync::SyncHandles handles{*orvo_platform::HttpClient::create(client_options), local,
                                       std::make_shared<std::atomic<std::uint64_t>>(0)};
  const auto discovery = orvo_node_test::seed_only_discovery(local_dir.path(), peer.url());
  ASSERT_TRUE(discovery);

  orvo_node_test::LogCapture log;
  hashes_before_failure = orvochain_core::header_hashes_computed();
  orvo_test::fail_allocation_once(&a_header_hash_has_begun);
  {
    background_tasks::NodeRuntime runtime;
    runtime.spawn_periodic_sync(discovery,
                                handles, 50ms);
    ASSERT_TRUE(orvo_test::eventually([&] { return handles.chain->lock()->height() == 2u; }))
        << "height " << handles.chain->lock()->height();
  }
  EXPECT_FALSE(orvo_test::cancel_allocation_failure());
  const std::string text = log.take();
  EXPECT_TRUE(contains(text, "Out of memory while checking blocks")) << text;
  const auto source_blocks = source->lock()->blocks();
  EXPECT_EQ(handles.chain->lock()->blocks(), source_blocks);
}

}  // namespace
}  // namespace orvochain_fullnode_wallet
