// The Mining tab: the mining controls by state, starting and stopping mining
// on a real node, the staking panel's schedule and checks, and staking, which
// turns on only once the node registered the validator.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gui/jobs/mining_jobs.hpp"
#include "gui/views/staking_panel.hpp"
#include "stdout_capture.hpp"
#include "window_fixture.hpp"

namespace gui_test {
namespace {

using orvochain_core::kUnitsPerOrvo;
using orvochain_core::u128;

// Jobs wait in the runner's queue until the test lets them run.
class MiningTabTest : public WindowTest {
 protected:
  // On-demand mode queues every job the window starts and runs them only at run_pending, so a test
  // can inspect the frames drawn between a click and the job's result.
  MiningTabTest() : WindowTest(gui::JobRunner::Mode::on_demand) {}
  void SetUp() override {
    // The base set-up runs before the tab is chosen, so every test here begins on the Mining tab
    // of the window the base prepared.
    WindowTest::SetUp();
    gui_->current_tab = gui::Tab::Mining;
  }
  // Runs the queued jobs (and the refreshes they ask for) and shows the result.
  void settle() {
    // A job may ask for a refresh, which queues more jobs. Each round runs what is queued and
    // draws a frame so the results are shown. Three rounds is a fixed bound: a chain of jobs
    // longer than that would still be pending afterwards.
    for (int i = 0; i < 3; ++i) {
      runner_.run_pending();
      frame();
    }
  }
  // The text of the item right after the first one showing `text`.
  std::string after(std::string_view text) const {
    // Items are searched in drawing order, so a label followed by its value in the next item gives
    // that value.
    const auto& items = ui_.items();
    // Testing i + 1 < size() never reads past the end, and with no items the loop does not run,
    // since 0 + 1 < 0 is false for the unsigned size.
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
      if (items[i].text == text) return items[i + 1].text;
    }
    // A marker string instead of an empty one keeps a missing label from matching an expected
    // empty value, and names the label in the failure.
    return "(not drawn: " + std::string(text) + ")";
  }
  const gui::DrawnItem* button(std::string_view text) const {
    // The same text can be drawn as a label and as a button, so only an item of button kind is
    // returned.
    for (const auto* item : ui_.find(text)) {
      if (item->kind == gui::ItemKind::button) return item;
    }
    return nullptr;
  }
  std::string wallet(const std::string& name) {
    // The wallet is created in the environment's store. The window's cached list sees it only
    // after refresh_data and settle.
    return env_.wallets()->lock()->create_wallet(name).value().address.text();
  }
  // A wallet of the cached list with a balance of its own (no refresh may run after).
  void cache_wallet(const std::string& address, u128 balance) {
    // The entry goes straight into the cached list, so the balance is whatever the test says. Its
    // name "w" is what the staking combo box shows, as in "w (1000.0000 ORVO)".
    gui_->wallets.push_back(app::wallet_manager::WalletInfo{
        .name = "w", .address = orvochain_crypto::Address::from(address), .balance = balance});
  }
  // The node is read under its own lock, so the answer is the node's state, not the window's copy.
  bool node_mining() const { return env_.node()->lock()->mining().is_mining; }
};

TEST_F(MiningTabTest, ControlsFollowTheStatisticsAndTheWallets) {
  // The refresh queued at start-up has not run, so the tab shows its not-loaded state.
  frame();  // the first refresh has not delivered yet
  EXPECT_EQ(after("Status:"), "Not Initialized");
  EXPECT_EQ(ui_.first("Not Initialized")->text_options.colour, gui::colours::kGrey);
  EXPECT_TRUE(ui_.shows("⚠️ Network not initialized. Please refresh."));
  EXPECT_FALSE(ui_.shows("🚀 Start Mining"));
  // Index 1 picks the second "🔄 Refresh" drawn; the top panel's button comes first.
  ui_.click("🔄 Refresh", 1);  // the tab's own button, after the top panel's
  frame();
  // The click is handled on the frame, and settle then runs the refresh jobs it queued.
  settle();
  EXPECT_EQ(after("Status:"), "Inactive");
  // The mining address row is drawn only while mining is active.
  EXPECT_FALSE(ui_.shows("Mining Address:"));

  ASSERT_TRUE(ui_.shows("⚠️ No wallets available. Create a wallet first!"));
  ui_.click("Go to Wallets tab");
  frame();
  EXPECT_EQ(gui_->current_tab, gui::Tab::Wallets);

  // The button above moved the window away, so the tab is set back.
  gui_->current_tab = gui::Tab::Mining;
  const std::string alice = wallet("alice");
  gui_->refresh_data();
  settle();
  ASSERT_NE(ui_.first("mining_wallet"), nullptr);
  EXPECT_EQ(ui_.first("mining_wallet")->value, "Select wallet...");
  {
    // The capture covers only the click and its frame, so the three lines checked come from this
    // attempt.
    StdoutCapture out;
    ui_.click("🚀 Start Mining");
    frame();
    EXPECT_TRUE(has_lines_in_order(
        out.take(), {"🔍 Start Mining button clicked", "🔍 mining_address_input: ''", "❌ No mining address selected"}));
  }
  frame();
  // The failure is also kept in the banner, which the next frame draws.
  EXPECT_TRUE(ui_.shows("❌ No mining address selected"));  // in the banner
  EXPECT_FALSE(gui_->mining_starting);

  ui_.click("alice");
  frame();
  EXPECT_EQ(gui_->mining_address_input, alice);
  frame();
  EXPECT_EQ(ui_.first("mining_wallet")->value, "alice");
  // An address that matches no cached wallet makes the combo box fall back to its placeholder
  // text.
  gui_->mining_address_input = "0x" + std::string(40, '9');  // in no wallet: the face says so
  frame();
  EXPECT_EQ(ui_.first("mining_wallet")->value, "Select wallet...");
}

TEST_F(MiningTabTest, StartShowsStartingUntilTheNodeAnswersAndARefusalAsAFailure) {
  // The first refresh lands first, so the status reads "Inactive" and not "Not Initialized".
  settle();
  const std::string alice = wallet("alice");
  gui_->refresh_data();
  settle();
  gui_->mining_address_input = alice;
  StdoutCapture out;
  ui_.click("🚀 Start Mining");
  frame();
  // The first frame takes the click and queues the job; the second draws the starting state while
  // the job is still queued.
  frame();
  EXPECT_TRUE(ui_.shows("⏳ Starting mining..."));
  ASSERT_NE(button("🚀 Start Mining"), nullptr);
  EXPECT_FALSE(button("🚀 Start Mining")->enabled);
  // The node has not been asked yet, so the status still follows its last statistics.
  EXPECT_EQ(after("Status:"), "Inactive");

  settle();
  EXPECT_TRUE(node_mining());
  EXPECT_EQ(after("Status:"), "Active");
  EXPECT_EQ(after("Mining Address:"), alice);
  EXPECT_TRUE(ui_.shows("⛏️ Stop Mining"));
  EXPECT_FALSE(ui_.shows("⏳ Starting mining..."));

  ui_.click("⛏️ Stop Mining");
  frame();
  frame();
  // Stopping updates the status at the click; the node stops only when settle runs the job.
  EXPECT_EQ(after("Status:"), "Inactive");  // at once, before the job ran
  settle();
  EXPECT_FALSE(node_mining());
  const std::string text = out.take();
  EXPECT_TRUE(has_lines_in_order(text, {"🔍 Start Mining button clicked", "🔍 mining_address_input: '" + alice + "'",
                                         "🔍 Starting mining for address: " + alice,
                                         "✅ GUI start_mining called for address: " + alice}))
      << text;
  EXPECT_TRUE(has_line(text, "⛏️ Mining started successfully on blockchain node!"));
  EXPECT_TRUE(has_line(text, "⛏️ Stopping mining..."));
  EXPECT_TRUE(has_line(text, "🛑 Mining stopped successfully on blockchain node!"));

  // A node far behind the network refuses: the window shows why and stays idle.
  {
    // The lock guard ends with this block, so the start job queued by the click can lock the node.
    auto node = env_.node()->lock();
    // With the network 11 blocks above the local height, the node refuses, and its message is
    // shown inside the window's failure text.
    node->network_height()->store(node->get_blockchain_height() + 11);
  }
  ui_.click("🚀 Start Mining");
  frame();
  settle();
  EXPECT_FALSE(node_mining());
  const std::string refusal =
      "❌ Failed to start mining: Cannot start mining: blockchain is 11 blocks behind. Please wait for sync.";
  ASSERT_NE(ui_.first(refusal), nullptr);
  EXPECT_EQ(ui_.first(refusal)->text_options.colour, gui::colours::kRed);
  EXPECT_EQ(after("Status:"), "Inactive");
  // After a refusal the button is enabled again, so a new start can be tried.
  EXPECT_TRUE(button("🚀 Start Mining")->enabled);
}

TEST_F(MiningTabTest, RewardScheduleFollowsTheLargerHeight) {
  settle();
  struct Case {
    const char* name;
    // The schedule uses the larger of the two heights. The case (12000, 40000) is shown at 40000.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> heights;  // (local, network); none: not loaded
    std::string apy;
    bool high;
    std::string advice;
    std::string phase;
    std::string remaining;  // empty: no row
    std::string next_update;
    std::string block_height;
  };
  // Phase bounds as the cases show them: launch up to 5000, growth up to 30000, expansion up to
  // 100000, maturation up to 200000, mature above.
  const std::string launch = "🔥 Launch Phase (1000% APY)", growth = "📈 Growth Phase (1000% → 900% APY)",
                    expansion = "🌱 Expansion Phase (900% → 500% APY)",
                    maturation = "🏗️ Maturation Phase (500% → 15% APY)", mature = "💎 Mature Phase (15% APY - Stable)";
  const std::string max_advice = "🎯 MAXIMUM REWARD PHASE - Perfect time to stake!",
                    high_advice = "🔥 HIGH REWARD PHASE - Still excellent time to stake!",
                    moderate = "⚡ MODERATE REWARD PHASE - Good time to stake!",
                    stabilisation = "📊 STABILIZATION PHASE - Decent time to stake!",
                    stable = "🏛️ STABLE PHASE - Long-term sustainable rewards!";
  // The values are derived from the height h. Next update is 1000 − h % 1000, with 0 shown as
  // 1000: 182474 gives 1000 − 474 = 526. Blocks remaining is the phase end minus h: 30000 − 5001 =
  // 24999. Not loaded counts as height 0.
  const Case cases[] = {
      {"not loaded", std::nullopt, "🔥 1000.0% APY", true, max_advice, launch, "5000 blocks at max reward",
       "1000 blocks", "0"},
      {"999", {{999, 0}}, "🔥 1000.0% APY", true, max_advice, launch, "4001 blocks at max reward", "1 blocks", "999"},
      {"5000", {{5000, 0}}, "🔥 1000.0% APY", true, max_advice, launch, "0 blocks at max reward", "1000 blocks",
       "5000"},
      {"5001", {{5001, 0}}, "🔥 1000.0% APY", true, high_advice, growth, "24999 blocks in this phase", "999 blocks",
       "5001"},
      {"30000", {{30000, 0}}, "🔥 900.0% APY", true, high_advice, growth, "0 blocks in this phase", "1000 blocks",
       "30000"},
      {"network above local", {{12000, 40000}}, "🔥 843.4% APY", true, moderate, expansion,
       "60000 blocks in this phase", "1000 blocks", "40000"},
      {"100000", {{100000, 0}}, "🔥 504.0% APY", true, moderate, expansion, "0 blocks in this phase", "1000 blocks",
       "100000"},
      {"100001", {{0, 100001}}, "🔥 500.0% APY", true, stabilisation, maturation, "99999 blocks in this phase",
       "999 blocks", "100001"},
      {"last height above 100", {{182474, 0}}, "🔥 100.0% APY", true, stabilisation, maturation,
       "17526 blocks in this phase", "526 blocks", "182474"},
      {"first height at or below 100", {{182475, 0}}, "100.0% APY", false, stabilisation, maturation,
       "17525 blocks in this phase", "525 blocks", "182475"},
      {"200000", {{200000, 0}}, "15.0% APY", false, stabilisation, maturation, "0 blocks in this phase",
       "1000 blocks", "200000"},
      {"200001", {{200001, 0}}, "15.0% APY", false, stable, mature, "", "999 blocks", "200001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.heights) {
      // An existing statistics object is kept, so only the two heights change between cases.
      if (!gui_->network_stats) gui_->network_stats.emplace();
      gui_->network_stats->local_height = c.heights->first;
      gui_->network_stats->network_height = c.heights->second;
    } else {
      // With no statistics the panel must show the not-loaded defaults from the first case.
      gui_->network_stats.reset();
    }
    frame();
    EXPECT_EQ(after("Current Reward:"), c.apy);
    ASSERT_NE(ui_.first(c.apy), nullptr);
    EXPECT_EQ(ui_.first(c.apy)->text_options.colour, c.high ? gui::colours::kGold : gui::colours::kLightBlue);
    EXPECT_EQ(ui_.shows("🚀 HIGH REWARD PHASE!"), c.high);
    EXPECT_EQ(after("Block Height:"), c.block_height);
    EXPECT_TRUE(ui_.shows(c.advice));
    EXPECT_EQ(after("Phase:"), c.phase);
    if (c.remaining.empty()) {
      EXPECT_FALSE(ui_.shows("Blocks remaining:"));
    } else {
      EXPECT_EQ(after("Blocks remaining:"), c.remaining);
    }
    EXPECT_EQ(after("Next Reward Update:"), c.next_update);
  }
  // The unrounded rates are checked directly, since the display keeps one decimal. For example,
  // 1000 − 100 × 1/25000 = 999.996.
  EXPECT_NEAR(gui::staking_apy(5001), 999.996, 1e-9);
  EXPECT_NEAR(gui::staking_apy(100001), 499.99515, 1e-9);
  EXPECT_NEAR(gui::staking_apy(182474), 100.0011, 1e-4);
}

TEST_F(MiningTabTest, StakeChecksFollowTheTypedAmountAndTheCachedBalance) {
  settle();
  const std::string w = "0x" + std::string(40, '1');
  // 1000 ORVO minus one ten-thousandth of an ORVO displays as 999.9999, one step below the stake.
  const std::string exceeds_1000 = "❌ Stake amount (1000 ORVO) exceeds wallet balance (999.9999 ORVO)";
  const std::string valid = "✅ Valid stake amount", minimum = "❌ Minimum stake amount is 1000 ORVO";
  struct Case {
    const char* name;
    std::string stake;
    u128 balance;
    bool chosen = true;          // the staking wallet is set
    bool listed = true;          // and in the cached list
    std::string check;           // the one check label, or empty
    bool can_stake = false;
    bool earnings_row = false;   // "Potential Annual Earnings:"
    bool bottom_row = false;     // "Potential Annual Reward:"
  };
  const u128 orvo = kUnitsPerOrvo;
  // The table shows the parse rule for typed amounts: plain digits with an optional plus and
  // leading zeros are read. A decimal point, a blank, a minus, letters, empty input or zero give
  // no check label, a disabled button and no earnings rows.
  const Case cases[] = {
      {"exactly the balance", "1000", 1000 * orvo, true, true, valid, true, true, true},
      {"just short of it", "1000", 1000 * orvo - orvo / 10000, true, true, exceeds_1000, false, true, true},
      {"below the minimum", "500", 5000 * orvo, true, true, minimum, false, false, true},
      {"plus sign", "+2000", 5000 * orvo, true, true, valid, true, true, true},
      {"leading zeros", "002000", 5000 * orvo, true, true, valid, true, true, true},
      {"decimal point", "2000.5", 5000 * orvo},
      {"leading blank", " 2000", 5000 * orvo},
      {"minus sign", "-5", 5000 * orvo},
      {"empty", "", 5000 * orvo},
      {"letters", "abc", 5000 * orvo},
      {"zero", "0", 5000 * orvo},
      {"25 digits saturate", std::string("1") + std::string(24, '0'), 5000 * orvo, true, true,
       "❌ Stake amount (1000000000000000000000000 ORVO) exceeds wallet balance (5000.0000 ORVO)", false, true, true},
      {"no wallet chosen", "2000", 5000 * orvo, false, true, "", false, true, false},
      {"chosen wallet not listed", "2000", 5000 * orvo, true, false, "", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui_->wallets.clear();
    if (c.listed) cache_wallet(w, c.balance);
    // The chosen wallet and the listed wallet are set separately, so a choice missing from the
    // list can be tested.
    gui_->staking_wallet = c.chosen ? std::optional(w) : std::nullopt;
    ui_.type("stake_amount_input", c.stake);
    frame();
    std::string check;
    // Any check label counts, and the last one drawn wins. Each case expects at most one.
    for (const auto& label : ui_.labels()) {
      if (label.starts_with("❌ Stake amount (") || label == minimum || label == valid) check = label;
    }
    EXPECT_EQ(check, c.check);
    ASSERT_NE(button("🔒 Start Staking"), nullptr);
    EXPECT_EQ(button("🔒 Start Staking")->enabled, c.can_stake);
    EXPECT_EQ(ui_.shows("Potential Annual Earnings:"), c.earnings_row);
    EXPECT_EQ(ui_.shows("Potential Annual Reward:"), c.bottom_row);
    EXPECT_EQ(ui_.shows("⚠️ Please select a wallet for staking"), !c.chosen);
    EXPECT_EQ(ui_.shows("Wallet Balance:"), c.chosen && c.listed);
    // The insufficient-balance warning depends only on the cached balance being under 1000 ORVO.
    // Of these cases, only "just short of it" triggers it.
    EXPECT_EQ(ui_.shows("❌ Insufficient balance. Minimum required: 1000 ORVO"),
              c.chosen && c.listed && c.balance < 1000 * orvo);
  }
  // A thousand at 1000 % a year earns ten thousand.
  gui_->wallets.clear();
  cache_wallet(w, 1000 * orvo);
  gui_->staking_wallet = w;
  ui_.type("stake_amount_input", "1000");
  frame();
  // The settled test node is in the launch phase, so 1000 × 1000 % = 10000.
  EXPECT_EQ(after("Potential Annual Earnings:"), "10000.0000 ORVO");
  EXPECT_TRUE(ui_.shows("w (1000.0000 ORVO)"));  // the combo box's entry
}

TEST_F(MiningTabTest, StartStakingChecksAgainAtTheClickInOrder) {
  settle();
  const std::string w = "0x" + std::string(40, '2');
  const u128 orvo = kUnitsPerOrvo;
  struct Case {
    const char* name;
    std::optional<std::string> wallet;
    std::string stake;
    u128 balance;
    std::string line;
  };
  const std::string invalid = "❌ Invalid stake amount format",
                    limit = "❌ Stake amount exceeds maximum limit (1 billion ORVO)";
  // The checks run in this order: wallet chosen, amount format, zero or over a billion (one
  // message for both), minimum, wallet listed, and balance. The balance line prints base units,
  // where 1499 ORVO is 1499000000000000000000.
  const Case cases[] = {
      {"no wallet", std::nullopt, "1500", 5000 * orvo, "❌ No wallet selected for staking"},
      {"trailing blank", w, "1500 ", 5000 * orvo, invalid},
      {"decimal", w, "1500.0", 5000 * orvo, invalid},
      {"digit separator", w, "1,500", 5000 * orvo, invalid},
      {"negative", w, "-1500", 5000 * orvo, invalid},
      {"2^128", w, "340282366920938463463374607431768211456", 5000 * orvo, invalid},
      {"zero", w, "0", 5000 * orvo, limit},
      {"over a billion", w, "1000000001", 5000 * orvo, limit},
      {"999", w, "999", 5000 * orvo, "❌ Stake amount too low. Minimum: 1000 ORVO"},
      {"not listed", "0x" + std::string(40, '3'), "1500", 5000 * orvo, "❌ Selected wallet not found"},
      {"balance below the stake", w, "1500", 1499 * orvo,
       "❌ Wallet balance (1499000000000000000000) insufficient for stake amount (1500000000000000000000)"},
      {"exactly enough, with a plus and zeros", w, "+001500", 1500 * orvo,
       "🏦 Starting PoS staking with 1500 ORVO from wallet " + w},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui_->wallets.clear();
    cache_wallet(w, c.balance);
    gui_->staking_wallet = c.wallet;
    gui_->stake_amount_input = c.stake;
    StdoutCapture out;
    // The check runs without a click or a frame, so only the lines printed by this call are
    // compared.
    gui::start_staking(*gui_);
    const std::string text = out.take();
    EXPECT_TRUE(text.starts_with("🔧 start_staking() called\n")) << text;
    EXPECT_TRUE(has_line(text, c.line)) << text;
    const bool accepted = c.line.starts_with("🏦");
    // An accepted start only moves the job to registering.
    EXPECT_EQ(gui_->staking_job == gui::StakingJob::registering, accepted);
    // No path through the start sets staking on; only the registration job's success can.
    EXPECT_FALSE(gui_->is_staking);
  }
}

TEST_F(MiningTabTest, StakingTurnsOnOnceRegisteredAndStopsMiningToThatWallet) {
  const std::string w = wallet("staker");
  // The node is mining to the staking wallet, so a successful registration must stop it.
  env_.mine(40, w);  // 2000 ORVO
  gui_->refresh_data();
  settle();
  ASSERT_TRUE(env_.node()->lock()->start_mining(orvochain_crypto::Address::from(w)));
  gui_->staking_wallet = w;
  ui_.type("stake_amount_input", "1500");
  frame();
  // The chosen address is shown whole, here and below.
  ASSERT_NE(ui_.first("staking_wallet"), nullptr);
  EXPECT_EQ(ui_.first("staking_wallet")->value, w);
  StdoutCapture out;
  ui_.click("🔒 Start Staking");
  frame();
  // Two frames take the click and draw the registering state; the registration job is still
  // queued.
  frame();
  // Registering: nothing says staking yet, and no second start can begin.
  EXPECT_FALSE(gui_->is_staking);
  EXPECT_TRUE(ui_.shows("⏳ Registering as validator..."));
  EXPECT_FALSE(ui_.shows("(Staking Active)"));
  EXPECT_FALSE(button("🔒 Start Staking")->enabled);
  EXPECT_FALSE(button("🔓 Stop Staking")->enabled);
  // peek reads the capture without emptying it, so the later take still sees every line.
  EXPECT_EQ(out.peek().find("🔐 Wallet registered as PoS validator"), std::string::npos);

  // Running the registration is what turns staking on.
  settle();
  EXPECT_TRUE(gui_->is_staking);
  EXPECT_TRUE(ui_.shows("(Staking Active)"));
  EXPECT_EQ(after("Staking Wallet:"), w);
  EXPECT_TRUE(ui_.shows("Wallet: " + w));
  EXPECT_EQ(after("Stake Amount:"), "1500.0000 ORVO");
  EXPECT_TRUE(ui_.shows("(Locked)"));
  // The amount field is replaced by the locked amount while staking.
  EXPECT_FALSE(ui_.shows("stake_amount_input"));
  EXPECT_FALSE(node_mining());
  {
    // The node guard is a temporary and ends with this statement, so the consensus lock below is
    // taken without holding the node.
    auto consensus = env_.node()->lock()->consensus();
    auto locked = consensus->lock();
    ASSERT_EQ(locked->pos.validators().count(w), 1u);
    EXPECT_EQ(locked->pos.validators().at(w).stake, 1500 * kUnitsPerOrvo);
  }
  gui_->mining_address_input = w;
  frame();
  EXPECT_TRUE(ui_.shows("⚠️ Cannot mine while this wallet is staking"));
  // The guard is tied to this wallet staking, so the start button is disabled even though the
  // address is valid.
  EXPECT_FALSE(button("🚀 Start Mining")->enabled);

  ui_.click("🔓 Stop Staking");
  frame();
  // Staking is turned off at the click, before the removal job runs.
  EXPECT_FALSE(gui_->is_staking);
  frame();
  // The start stays disabled until the queued removal has run, so a new registration cannot
  // overlap it.
  EXPECT_FALSE(button("🔒 Start Staking")->enabled) << "a start while the removal runs";
  settle();
  EXPECT_TRUE(button("🔒 Start Staking")->enabled);
  EXPECT_TRUE(env_.node()->lock()->consensus()->lock()->pos.validators().empty());
  const std::string text = out.take();
  for (const char* line : {"🔧 start_staking() called", "🛑 Stopping mining for wallet {} as it's now staking",
                           "🔐 Wallet registered as PoS validator", "⚡ PoS consensus participation enabled",
                           "🛑 Stopping PoS staking for validator: {}", "✅ PoS staking stopped successfully"}) {
    std::string want = line;
    // Lines with "{}" name the staking wallet, so the address is put in place of the braces.
    if (auto at = want.find("{}"); at != std::string::npos) want.replace(at, 2, w);
    EXPECT_TRUE(has_line(text, want)) << want;
  }
  // The stop message must come before its success message in the output.
  EXPECT_LT(text.find("🛑 Stopping PoS staking for validator"), text.find("✅ PoS staking stopped successfully"));

  // A registration the node refuses leaves staking off and says why.
  gui::start_staking_job(*gui_, w, 10 * kUnitsPerOrvo);
  settle();
  EXPECT_FALSE(gui_->is_staking);
  EXPECT_TRUE(ui_.shows("❌ Failed to register PoS validator: Insufficient stake: Minimum stake is 1000 ORVO"));
}

// Jobs on their own threads, as in the program.
class StakingThreadsTest : public WindowTest {
 protected:
  // Real threads let the job block on a lock while the test thread keeps running.
  StakingThreadsTest() : WindowTest(gui::JobRunner::Mode::threads) {}
};

// The mining thread holds the consensus lock for a whole nonce search: a
// registration waiting for it must not keep the node from everyone else.
TEST_F(StakingThreadsTest, RegistrationWaitsForConsensusWithoutHoldingTheNode) {
  const std::string w = "0x" + std::string(40, '4');
  auto consensus = env_.node()->lock()->consensus();
  StdoutCapture out;
  {
    // Holding the consensus lock here stands in for a mining thread in a long nonce search.
    auto held = consensus->lock();
    gui::start_staking_job(*gui_, w, 2000 * kUnitsPerOrvo);
    // The wait is bounded, so a job that never reaches registration fails the test instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (out.peek().find("🏦 Registering PoS validator: " + w) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(out.peek().find("🏦 Registering PoS validator: " + w), std::string::npos);
    // The job now waits for the consensus lock held here; the node stays free
    // (a refresh may hold it for a moment).
    bool node_free = false;
    // try_lock never blocks. Up to 200 tries 10 ms apart allow for a refresh holding the node
    // briefly.
    for (int i = 0; i < 200 && !node_free; ++i) {
      node_free = env_.node()->try_lock().has_value();
      if (!node_free) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(node_free) << "the job waits for consensus while holding the node";
  }
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Leaving the block released the lock. Frames keep being drawn, as in the window, until the job
  // reports back or the deadline passes.
  while (gui_->staking_job != gui::StakingJob::none && std::chrono::steady_clock::now() < deadline) {
    frame();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(gui_->is_staking);
  (void)out.take();
}

}  // namespace
}  // namespace gui_test
