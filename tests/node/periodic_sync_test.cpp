// The node's periodic sync keeps going after a round that failed: memory that
// runs out in a round, inside the checks of its blocks (which fail that sync
// themselves) or anywhere else in it, costs that round, and the next one
// brings the chain up.
#include <gtest/gtest.h>

#include <atomic>

#include "core/failing_allocator.hpp"
#include "core/header_hash_scope.hpp"
#include "log_capture.hpp"
#include "node/background_tasks.hpp"
#include "node/peer_discovery.hpp"
#include "platform/http_client.hpp"
#include "support/eventually.hpp"
#include "sync_peers.hpp"

namespace orvochain_fullnode_wallet {
namespace {

using namespace std::chrono_literals;
using orvo_node_test::contains;

std::atomic<std::uint64_t> hashes_before_failure{0};
bool a_header_hash_has_begun() { return orvochain_core::header_hashes_computed() > hashes_before_failure.load(); }
// True on a background task's thread (it runs inside the task's cancel scope),
// the only one in this test: its round begins with the peer refresh.
bool on_a_task_thread() { return orvo_platform::current_cancel_token().stop_possible(); }

TEST(PeriodicSync, GoesOnAfterARoundThatRanOutOfMemory) {
  struct Case {
    const char* name;
    bool (*fail_when)();  // the first allocation made once this holds fails
    const char* line;
  };
  const Case cases[] = {
      {"in the checks of the blocks pulled", &a_header_hash_has_begun, "Out of memory while checking blocks"},
      // Nothing in the round catches it but the round's own guard.
      {"in the peer refresh", &on_a_task_thread, "Periodic sync round failed: std::bad_alloc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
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
    orvo_test::fail_allocation_once(c.fail_when);
    bool synced = false;
    {
      background_tasks::NodeRuntime runtime;
      runtime.spawn_periodic_sync(discovery, handles, 50ms);
      synced = orvo_test::eventually([&] { return handles.chain->lock()->height() == 2u; });
    }
    const bool never_failed = orvo_test::cancel_allocation_failure();
    const std::string text = log.take();
    EXPECT_FALSE(never_failed);
    EXPECT_TRUE(contains(text, c.line)) << text;
    ASSERT_TRUE(synced) << "height " << handles.chain->lock()->height();
    const auto source_blocks = source->lock()->blocks();
    EXPECT_EQ(handles.chain->lock()->blocks(), source_blocks);
  }
}

}  // namespace
}  // namespace orvochain_fullnode_wallet
