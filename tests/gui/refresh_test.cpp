// The refresh cycle as jobs: at most one in flight, at most one per frame,
// never waited for by a frame; what a refresh delivers and how the window
// shows the state before it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "core/amount.hpp"
#include "gui/refresh.hpp"
#include "window_fixture.hpp"

namespace gui_test {
namespace {

using gui::JobRunner;

class QueuedRefreshTest : public WindowTest {
 protected:
  QueuedRefreshTest() : WindowTest(JobRunner::Mode::on_demand) {}
  std::size_t queued() const { return runner_.running(); }
};

TEST_F(QueuedRefreshTest, BeforeTheFirstRefreshDeliversTheWindowShowsNotConnected) {
  ASSERT_EQ(queued(), 1u);  // the constructor's refresh, not waited for
  frame();
  EXPECT_TRUE(ui_.shows("❌ Not Connected"));
  EXPECT_FALSE(ui_.shows("🔄 Syncing"));
  EXPECT_TRUE(ui_.shows("No blocks yet - blockchain is empty"));
  EXPECT_FALSE(ui_.shows("📊 Network Status"));
  EXPECT_TRUE(ui_.shows("📈 Mining Performance"));

  runner_.run_pending();
  frame();
  EXPECT_FALSE(ui_.shows("❌ Not Connected"));
  EXPECT_TRUE(ui_.shows("📊 Network Status"));
  EXPECT_TRUE(ui_.shows("Block 0"));
}

TEST_F(QueuedRefreshTest, F5AndTimerInOneFrameRefreshOnceAndRequestsInFlightCoalesce) {
  runner_.run_pending();
  frame();
  ASSERT_EQ(queued(), 0u);

  clock_.advance(10001ms);
  ui_.press_f5();
  frame();
  EXPECT_EQ(queued(), 1u) << "F5 and the timer in one frame refresh once";

  // F5 on the next frames, the Refresh button too, while that refresh is in
  // flight: nothing more starts now...
  ui_.press_f5();
  frame();
  ui_.click("🔄 Refresh");
  frame();
  EXPECT_EQ(queued(), 1u);

  // ...and exactly one more runs once it has delivered.
  runner_.run_pending();
  frame();  // takes the result
  frame();  // starts the requested one
  EXPECT_EQ(queued(), 1u);
  runner_.run_pending();
  frame();
  frame();
  EXPECT_EQ(queued(), 0u);
}

TEST_F(QueuedRefreshTest, RefreshButtonKeepsTheTimer) {
  runner_.run_pending();
  frame();
  clock_.advance(9s);
  ui_.click("🔄 Refresh");
  frame();
  ASSERT_EQ(queued(), 1u);
  runner_.run_pending();
  frame();
  clock_.advance(1001ms);  // 10.001 s after the timed refresh, 1 s after the button
  frame();
  EXPECT_EQ(queued(), 1u);
}

TEST_F(QueuedRefreshTest, JobsAskForARefreshThroughTheFlag) {
  runner_.run_pending();
  frame();
  gui_->refresh_request()->store(true);
  frame();
  EXPECT_EQ(queued(), 1u);
  EXPECT_FALSE(gui_->refresh_request()->load());
}

// A refresh whose thread the system refuses: a failure line and banner, the
// cached data unchanged, and the next timer tries again.
TEST(RefusedRefresh, BecomesAFailureMessageAndTheWindowGoesOn) {
  NodeAndWallets env;
  gui::FakeClock clock;
  JobRunner runner(JobRunner::Mode::refusing);
  auto made = gui::FullNodeWalletGUI::create(env.services(), env.nft_config(), clock, runner);
  ASSERT_TRUE(made.has_value());
  auto& gui = **made;
  gui::RecordingUi ui;
  ui.next_frame();
  gui.update(ui);
  EXPECT_FALSE(gui.refresh_in_flight());
  EXPECT_FALSE(gui.network_stats.has_value());
  ASSERT_TRUE(gui.banner_tx_hash.has_value());
  EXPECT_TRUE(gui.banner_tx_hash->starts_with("❌ Could not start refresh: "));
  EXPECT_EQ(gui.banner_outcome, gui::Outcome::failure);
  EXPECT_FALSE(ui.shows("✅ Transaction sent"));
}

TEST_F(WindowTest, RefreshDeliversStatisticsBlocksWalletsAndTheirBalances) {
  frame();
  auto created = env_.wallets()->lock()->create_wallet("miner");
  ASSERT_TRUE(created.has_value()) << created.error().message;
  const std::string address = created->address.text();
  env_.mine(3, address);
  const orvochain_core::u128 balance = env_.node()->lock()->get_balance(address);
  ASSERT_GT(balance, 0u);

  ui_.press_f5();
  frame();
  ASSERT_TRUE(gui_->network_stats.has_value());
  EXPECT_EQ(gui_->network_stats->local_height, 3u);
  ASSERT_EQ(gui_->latest_blocks.size(), 4u);
  EXPECT_EQ(gui_->latest_blocks.front().height, 3u);
  EXPECT_EQ(gui_->latest_blocks.back().height, 0u);
  ASSERT_EQ(gui_->wallets.size(), 1u);
  EXPECT_EQ(gui_->wallets.front().name, "miner");
  EXPECT_EQ(gui_->wallets.front().balance, balance);  // from the chain, not the wallet file
  EXPECT_TRUE(gui_->deployed_contracts->lock()->empty());
}

// The miner adds a block to the chain before it takes the block's transfers
// out of the pool, and it does not wait for the node's lock. A refresh that
// looked at the chain just before such a block and at the pool just after it
// must ask the chain once more: a confirmed transfer shown as dropped would
// have its sender pay twice. A transfer that leaves the pool without a block
// still shows as dropped.
TEST_F(WindowTest, FollowedTransferLeavingThePoolBetweenTheRefreshsLooksIsConfirmedOrDropped) {
  const auto alice = env_.wallets()->lock()->create_wallet("alice").value().address;
  const auto bob = env_.wallets()->lock()->create_wallet("bob").value().address;
  env_.mine(1, alice.text());
  struct Case {
    const char* name;
    bool block_takes_it;  // else the pool drops it with no block
    std::string status;
    bool dropped;
  };
  const Case cases[] = {
      {"a block takes it", true, "Confirmed", false},
      {"the pool drops it", false, "Unknown", true},
  };
  std::uint64_t nonce = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tx = env_.wallets()->lock()->create_transaction(alice, bob, 1, nonce);
    ASSERT_TRUE(tx.has_value()) << tx.error().message;
    const auto chain = env_.node()->lock()->chain();
    const auto pool = env_.node()->lock()->mempool();
    ASSERT_TRUE(pool->add_transaction(*tx, 0));

    gui::RefreshInputs inputs{env_.node(), env_.wallets(), {tx->id}, {}};
    int calls = 0;
    inputs.after_chain_look = [&](const std::string& id) {
      ++calls;
      ASSERT_EQ(id, tx->id);
      if (c.block_takes_it) {
        // As the miner does: the block first, then the pool.
        auto guard = chain->lock();
        ASSERT_TRUE(guard->add_block(orvo_test::make_next_block(*guard, {*tx}, bob.text())));
        ++nonce;
      }
      pool->remove_transaction(id);
    };
    const gui::RefreshResult result = gui::run_refresh(inputs);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(result.recent.has_value());
    ASSERT_EQ(result.recent->size(), 1u);
    const gui::RecentTx& got = result.recent->front();
    EXPECT_EQ(got.hash, tx->id);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.dropped, c.dropped);
    EXPECT_EQ(got.confirmations > 0, c.block_takes_it);

    // What Recent Activity draws from it.
    gui_->recent_transactions = *result.recent;
    frame();
    const std::string shown = tx->id.substr(0, 6) + "…" + tx->id.substr(tx->id.size() - 4);
    EXPECT_EQ(ui_.shows("❌ " + shown + " (dropped)"), c.dropped);
    if (c.block_takes_it) {
      EXPECT_TRUE(ui_.shows(fmt::format("⏳ {} ({} / {})", shown, got.confirmations, got.required_confirmations)) ||
                  ui_.shows(fmt::format("✅ {} ({} / {})", shown, got.confirmations, got.required_confirmations)));
    }
  }
}

}  // namespace
}  // namespace gui_test
