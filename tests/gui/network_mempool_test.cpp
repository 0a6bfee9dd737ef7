// The Network tab (cached peers, the discovery switch, the peer buttons and
// their jobs) and the Mempool tab (the pool's real transactions).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/transaction.hpp"
#include "stdout_capture.hpp"
#include "support/loopback_rpc.hpp"
#include "window_fixture.hpp"

namespace gui_test {
namespace {

using orvochain_core::kUnitsPerOrvo;

// Returns the text of the item drawn right after the first item with this text, which is how a
// label's value is read. The bound i + 1 < size keeps items[i + 1] in range, so a match on the
// last item counts as not drawn. The fallback string names the label, so a failed EXPECT_EQ shows
// which one was missing.
std::string after(const gui::RecordingUi& ui, std::string_view text) {
  const auto& items = ui.items();
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    if (items[i].text == text) return items[i + 1].text;
  }
  return "(not drawn: " + std::string(text) + ")";
}

// Returns the index of the first item with this text, or items.size() when it is absent. A missing
// item therefore compares as drawn after every present one, and two missing items compare equal,
// which fails EXPECT_LT.
std::size_t position(const gui::RecordingUi& ui, std::string_view text) {
  const auto& items = ui.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].text == text) return i;
  }
  return items.size();
}

class NetworkTabTest : public WindowTest {
 protected:
  // Selects the Network tab after the base set-up, so every frame in these tests draws it.
  void SetUp() override {
    WindowTest::SetUp();
    gui_->current_tab = gui::Tab::Network;
  }
};

TEST_F(NetworkTabTest, ShowsTheCachedPeersAndTheDiscoverySwitch) {
  frame();  // the first refresh delivers the node's fallback peers
  // The cached list is emptied to see the empty-state text before a known list is put in.
  gui_->peers.clear();
  frame();
  EXPECT_TRUE(ui_.shows("No peers connected yet"));
  // These are listed out of address order, so the position checks below show that the tab draws
  // them in the cached order and does not sort them.
  const std::vector<std::string> peers = {"http://10.0.0.3:12345", "http://10.0.0.1:12345", "http://10.0.0.2:12345"};
  gui_->peers = peers;
  frame();
  // Both labels differ only in case, and each is followed by the count of the three cached peers.
  EXPECT_EQ(after(ui_, "Connected Peers:"), "3");
  EXPECT_EQ(after(ui_, "Connected peers:"), "3");
  EXPECT_LT(position(ui_, peers[0]), position(ui_, peers[1]));
  EXPECT_LT(position(ui_, peers[1]), position(ui_, peers[2]));
  EXPECT_EQ(ui_.first("Enabled")->text_options.colour, gui::colours::kGreen);
  EXPECT_EQ(ui_.first("✅ Peer discovery is active")->text_options.colour, gui::colours::kGreen);
  EXPECT_TRUE(ui_.shows("🔄 Refresh Peers"));
  EXPECT_TRUE(ui_.shows("☁️ Sync from Cloud"));

  // Clicking the switch turns discovery off. The frames below draw the disabled state, which hides
  // the discovery-only line and both peer buttons.
  ui_.click("Enable Automatic Peer Discovery");
  frame();
  frame();
  EXPECT_FALSE(gui_->auto_peer_discovery);
  EXPECT_EQ(ui_.first("Disabled")->text_options.colour, gui::colours::kRed);
  EXPECT_EQ(ui_.first("⚠️ Peer discovery is disabled")->text_options.colour, gui::colours::kYellow);
  EXPECT_TRUE(ui_.shows("Manual peer configuration required."));
  EXPECT_FALSE(ui_.shows("Connected peers:"));
  EXPECT_FALSE(ui_.shows("🔄 Refresh Peers"));
  EXPECT_FALSE(ui_.shows("☁️ Sync from Cloud"));
  // Turning discovery off leaves the cached peers and their count in place.
  EXPECT_EQ(after(ui_, "Connected Peers:"), "3");  // the peers stay
}

TEST_F(NetworkTabTest, PeerButtonsReportAFailedSyncOnStandardOutputAndInTheWindow) {
  frame();
  // Capture starts before the clicks, so the lines printed by both jobs are collected.
  StdoutCapture out;
  ui_.click("🔄 Refresh Peers");
  frame();
  frame();
  // Each job's failure text is checked in the window here and on standard output below.
  const std::string refresh_failure = "❌ Peer discovery failed: Failed to sync with any discovered peer";
  EXPECT_TRUE(ui_.shows(refresh_failure));
  ui_.click("☁️ Sync from Cloud");
  frame();
  frame();
  const std::string sync_failure = "❌ Sync failed: Failed to sync with any discovered peer";
  EXPECT_TRUE(ui_.shows(sync_failure));
  EXPECT_EQ(ui_.first(sync_failure)->text_options.colour, gui::colours::kRed);
  const std::string text = out.take();
  // Every expected line must appear in the captured text; streaming line into the failure names
  // the one that is absent.
  for (const auto& line : {std::string("🔄 Refreshing peer discovery..."), refresh_failure,
                           std::string("☁️ Starting sync from cloud..."), std::string("📡 Connecting to OrvoChain network..."),
                           sync_failure,
                           std::string("💡 Make sure you're connected to the internet and the network is accessible")}) {
    EXPECT_TRUE(has_line(text, line)) << line;
  }
}

// A peer three blocks ahead: the node copied its genesis when it was built.
TEST(CloudSync, PullsFromThePeerAndReportsTheHeightsReached) {
  // The peer's node mines three blocks before its chain is served over loopback JSON-RPC.
  NodeAndWallets peer;
  peer.mine(3);
  auto server = orvo_test::start_loopback_rpc(peer.node()->lock()->chain());
  ASSERT_NE(server, nullptr);
  // The window's node points at that server, so the sync has a peer three blocks ahead.
  NodeAndWallets env("http://127.0.0.1:" + std::to_string(server->port()));
  gui::FakeClock clock;
  // Immediate mode runs each job inside the frame that starts it, so the sync finishes within the
  // update after the click.
  gui::JobRunner runner(gui::JobRunner::Mode::immediate);
  auto gui = gui::FullNodeWalletGUI::create(env.services(), env.nft_config(), clock, runner);
  ASSERT_TRUE(gui.has_value());
  gui::RecordingUi ui;
  (*gui)->current_tab = gui::Tab::Network;
  // A first frame draws the tab, so the Sync from Cloud button exists to be clicked.
  ui.next_frame();
  (*gui)->update(ui);

  StdoutCapture out;
  ui.click("☁️ Sync from Cloud");
  ui.next_frame();
  (*gui)->update(ui);
  const std::string text = out.take();
  EXPECT_TRUE(has_line(text, "✅ Sync complete! Local: 3, Network: 3")) << text;
  EXPECT_EQ(env.node()->lock()->get_blockchain_height(), 3u);
  // The job asked for a refresh: the next frame shows the new height.
  ui.next_frame();
  (*gui)->update(ui);
  EXPECT_EQ((*gui)->network_stats->local_height, 3u);
}

class MempoolTabTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    gui_->current_tab = gui::Tab::Mempool;
  }
  // Unsigned transfers from distinct senders: the pool does not check signatures.
  void pool(int count) {
    auto node = env_.node()->lock();
    for (int i = 0; i < count; ++i) {
      // Each transfer gets its own sender, which is the counter written as 40 hex digits. Its
      // amount is pooled_ halves of an ORVO: the first is 0.5 ORVO and the 21st is 10.5 ORVO. The
      // fee is zero.
      ++pooled_;
      auto tx = orvochain_core::Transaction::new_transfer(
          orvochain_crypto::Address::from(fmt::format("0x{:040x}", pooled_)),
          orvochain_crypto::Address::from("0x" + std::string(40, 'b')), pooled_ * kUnitsPerOrvo / 2, 0);
      ASSERT_TRUE(node->mempool()->add_transaction(tx, 0));
    }
  }
  // Counts transactions over the fixture's life, so senders stay distinct across calls to pool.
  int pooled_ = 0;
  // Counts the transaction cards drawn, by their title prefix.
  std::size_t cards() const {
    std::size_t n = 0;
    for (const auto& label : ui_.labels()) n += label.starts_with("📋 TX #") ? 1 : 0;
    return n;
  }
};

TEST_F(MempoolTabTest, ShowsThePooledTransactionsUpToTwentyCards) {
  frame();
  EXPECT_TRUE(ui_.shows("📭 No pending transactions"));
  EXPECT_TRUE(ui_.shows("Mempool is empty"));
  EXPECT_EQ(cards(), 0u);
  EXPECT_TRUE(ui_.shows("🔄 Refresh Mempool"));
  // With an empty pool, the Clear button is drawn disabled and is followed directly by a hover
  // text.
  const auto* clear = ui_.first("🧹 Clear Mempool");
  ASSERT_NE(clear, nullptr);
  EXPECT_FALSE(clear->enabled);
  EXPECT_EQ(ui_.items()[position(ui_, "🧹 Clear Mempool") + 1].kind, gui::ItemKind::hover_text);

  struct Case {
    int added;  // to the pool before this step
    std::size_t cards;
    std::string overflow;  // empty: no line
  };
  // The steps are cumulative. One pooled gives 1 card; 19 more make 20, which fills the cap; one
  // more makes 21 pooled, still with 20 cards, plus an overflow line for the 1 left out.
  const Case cases[] = {{1, 1, ""}, {19, 20, ""}, {1, 20, "... and 1 more transactions"}};
  int total = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(total + c.added);
    pool(c.added);
    total += c.added;
    ui_.click("🔄 Refresh Mempool");
    frame();
    frame();
    EXPECT_EQ(cards(), c.cards);
    EXPECT_TRUE(ui_.shows(fmt::format("📊 Pending Transactions: {}", total)));
    EXPECT_TRUE(ui_.shows("💰 Total Fees: 0 ORVO"));
    EXPECT_FALSE(ui_.shows("📭 No pending transactions"));
    bool overflow = false;
    // Any label that starts with the overflow prefix counts, so a line with a wrong number still
    // registers as present.
    for (const auto& label : ui_.labels()) overflow = overflow || label.starts_with("... and ");
    EXPECT_EQ(overflow, !c.overflow.empty());
    if (!c.overflow.empty()) {
      EXPECT_TRUE(ui_.shows(c.overflow));
    }
  }
  // The cards show the pooled transactions themselves.
  const auto first = env_.node()->lock()->mempool()->first_entries(1).at(0).transaction;
  EXPECT_TRUE(ui_.shows("Hash: " + first.id));
  EXPECT_TRUE(ui_.shows("From: " + first.from));
  EXPECT_TRUE(ui_.shows("To: 0x" + std::string(40, 'b')));
  EXPECT_TRUE(ui_.shows("Fee: 0 ORVO"));
  // The amount of either the first pooled transfer (0.5 ORVO) or the 21st (10.5 ORVO) is accepted.
  EXPECT_TRUE(ui_.shows("Amount: 0.5 ORVO") || ui_.shows("Amount: 10.5 ORVO"));
}

}  // namespace
}  // namespace gui_test
