// The refresh cycle as jobs: at most one in flight, at most one per frame,
// never waited for by a frame; what a refresh delivers and how the window
// shows the state before it.
#include <gtest/gtest.h>

#include <string>

#include "core/amount.hpp"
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

}  // namespace
}  // namespace gui_test
