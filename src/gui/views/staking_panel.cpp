/*
 * Draws the proof-of-stake panel and checks a stake before starting the validator registration.
 * draw_staking_panel takes the chain height (the larger of local and network, 0 without
 * statistics) to pick the reward and phase, draws the wallet row, then looks the chosen wallet up
 * again, draws the amount row and its checks, the buttons, the status and the schedule. Stakes are
 * typed in whole ORVO and compared with balances only after conversion to base units with
 * kUnitsPerOrvo. While is_staking is set or a registration runs, the wallet and amount rows are
 * read-only. start_staking repeats the checks and passes the address and the stake in base units
 * to start_staking_job.
 */
#include "gui/views/staking_panel.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/amount_text.hpp"
#include "gui/jobs/mining_jobs.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

using orvochain_core::format_orvo_fixed;
using orvochain_core::kUnitsPerOrvo;
using orvochain_core::u128;

// Both limits are in whole ORVO; stake_units converts them for comparison with balances.
constexpr u128 kMinimumStake = 1000;             // whole ORVO
constexpr u128 kMaximumStake = 1'000'000'000;    // whole ORVO
constexpr std::size_t kShownDecimals = 4;

// A whole-ORVO amount in base units, at most the largest amount.
u128 stake_units(u128 whole) {
  // checked_mul saturates on overflow, so an absurdly large typed amount becomes kU128Max and
  // compares as larger than any balance instead of wrapping.
  return orvochain_core::checked_mul(whole, kUnitsPerOrvo).value_or(orvochain_core::kU128Max);
}

std::string balance_text(u128 units) { return format_orvo_fixed(units, kShownDecimals); }

// Rows of kPhases must stay in ascending up_to order, because phase_of takes the first row whose
// bound is not below the height.
struct Phase {
  std::uint64_t up_to;  // highest height of the phase
  std::string_view advice;
  Colour advice_colour;
  std::string_view name;
  std::string_view remaining_unit;  // empty: the last phase has no end
};
// The last row's UINT64_MAX bound matches every height, and its empty remaining_unit hides the
// "Blocks remaining" row.
constexpr Phase kPhases[] = {
    {5'000, "🎯 MAXIMUM REWARD PHASE - Perfect time to stake!", colours::kGold, "🔥 Launch Phase (1000% APY)",
     " blocks at max reward"},
    {30'000, "🔥 HIGH REWARD PHASE - Still excellent time to stake!", colours::kOrange,
     "📈 Growth Phase (1000% → 900% APY)", " blocks in this phase"},
    {100'000, "⚡ MODERATE REWARD PHASE - Good time to stake!", colours::kLightBlue,
     "🌱 Expansion Phase (900% → 500% APY)", " blocks in this phase"},
    {200'000, "📊 STABILIZATION PHASE - Decent time to stake!", colours::kLightGreen,
     "🏗️ Maturation Phase (500% → 15% APY)", " blocks in this phase"},
    {UINT64_MAX, "🏛️ STABLE PHASE - Long-term sustainable rewards!", colours::kGrey, "💎 Mature Phase (15% APY - Stable)",
     ""},
};

// Bounds are inclusive: height 5,000 is still the launch phase, 5,001 the growth phase.
const Phase& phase_of(std::uint64_t h) {
  for (const auto& p : kPhases) {
    if (h <= p.up_to) return p;
  }
  return kPhases[std::size(kPhases) - 1];
}

std::uint64_t panel_height(const FullNodeWalletGUI& gui) {
  if (!gui.network_stats) return 0;
  return std::max(gui.network_stats->local_height, gui.network_stats->network_height);
}

// nullptr when no address is set or no listed wallet has that address, e.g. one no longer in
// gui.wallets.
const WalletInfo* find_wallet(const FullNodeWalletGUI& gui, const std::optional<std::string>& address) {
  if (!address) return nullptr;
  for (const auto& w : gui.wallets) {
    if (w.address.text() == *address) return &w;
  }
  return nullptr;
}

// Rates above 100% get the gold, flame-prefixed form; both show one decimal.
void draw_apy_text(Ui& ui, double apy) {
  if (apy > 100) {
    ui.coloured(fmt::format("🔥 {:.1f}% APY", apy), colours::kGold);
  } else {
    ui.coloured(fmt::format("{:.1f}% APY", apy), colours::kLightBlue);
  }
}

// Simple yearly earnings from the whole-ORVO stake, as a double: 1,000 ORVO at 1000% gives
// "10000.0000 ORVO".
std::string earnings_text(u128 stake, double apy) {
  return fmt::format("{:.4f} ORVO", static_cast<double>(stake) * apy / 100.0);
}

void draw_staking_wallet_row(FullNodeWalletGUI& gui, Ui& ui) {
  ScopedRow row(ui, /*wrap=*/true);
  ui.label("Staking Wallet:");
  // While staking or registering, the address is shown as text; with no address set, only the
  // label remains.
  if (gui.is_staking || gui.staking_job == StakingJob::registering) {
    // The choice is fixed while the wallet stakes or is being registered.
    if (!gui.staking_wallet) return;
    ui.label(*gui.staking_wallet);
    if (gui.is_staking) {
      ui.coloured("(Staking Active)", colours::kGreen);
    } else {
      ui.label("⏳ Registering as validator...");
    }
    return;
  }
  // The whole address: wallets told apart by their last digits stay apart.
  const std::string face = gui.staking_wallet.value_or("Select wallet");
  if (!ui.begin_combo("staking_wallet", face)) return;
  for (const auto& w : gui.wallets) {
    ScopedId id(ui, w.address.text());
    const bool selected = gui.staking_wallet == w.address.text();
    // A long name is cut in the list; the balance after it stays whole.
    const std::string balance = fmt::format(" ({} ORVO)", balance_text(w.balance));
    // whole_end keeps the trailing balance suffix uncut when a long name is shortened; clicking
    // the chosen entry changes nothing.
    if (ui.selectable(w.name + balance, selected, {.whole_end = balance.size()}) && !selected) {
      gui.staking_wallet = w.address.text();
    }
  }
  ui.end_combo();
}

void draw_stake_amount_row(FullNodeWalletGUI& gui, Ui& ui) {
  ScopedRow row(ui, /*wrap=*/true);
  ui.label("Stake Amount:");
  if (!gui.is_staking && gui.staking_job != StakingJob::registering) {
    ui.text_input("stake_amount_input", gui.stake_amount_input);
    ui.label("ORVO");
    return;
  }
  // Locked display: a parsed amount gets ".0000", e.g. "+0500" shows "500.0000 ORVO"; an
  // unparsable text is shown as typed.
  const auto amount = parse_whole_orvo(gui.stake_amount_input);
  ui.label((amount ? orvochain_core::to_decimal(*amount) + ".0000" : gui.stake_amount_input) + " ORVO");
  ui.coloured("(Locked)", colours::kGreen);
}

void draw_live_check(Ui& ui, u128 amount, const WalletInfo& wallet) {
  // The balance check comes first, so 500 ORVO against a 100 ORVO balance reports the excess, not
  // the minimum.
  if (wallet.balance < stake_units(amount)) {
    ui.coloured(fmt::format("❌ Stake amount ({} ORVO) exceeds wallet balance ({} ORVO)",
                            orvochain_core::to_decimal(amount), balance_text(wallet.balance)),
                colours::kRed);
  } else if (amount < kMinimumStake) {
    ui.coloured("❌ Minimum stake amount is 1000 ORVO", colours::kRed);
  } else {
    ui.coloured("✅ Valid stake amount", colours::kGreen);
  }
}

void draw_staking_buttons(FullNodeWalletGUI& gui, Ui& ui, bool can_stake) {
  ScopedRow row(ui, /*wrap=*/true);
  const bool idle = gui.staking_job == StakingJob::none;
  // Start needs a valid stake, no active staking and no job; start_staking runs within this same
  // frame.
  if (ui.button("🔒 Start Staking", {.enabled = can_stake && !gui.is_staking && idle})) start_staking(gui);
  // Read after Start ran: a start that was refused leaves this disabled.
  if (ui.button("🔓 Stop Staking", {.enabled = gui.is_staking && idle})) stop_staking(gui);
  // Stop is enabled only while staking and no job runs.
  if (gui.staking_job == StakingJob::unregistering) ui.label("⏳ Stopping staking...");
}

void draw_reward_schedule(Ui& ui, std::uint64_t h, double apy) {
  ui.heading("💰 Dynamic Staking Rewards");
  {
    ScopedRow row(ui, /*wrap=*/true);
    ui.label("Current Reward:");
    draw_apy_text(ui, apy);
    if (apy > 100) ui.label("🚀 HIGH REWARD PHASE!");
  }
  {
    ScopedRow row(ui, /*wrap=*/true);
    ui.label("Block Height:");
    ui.label(fmt::format("{}", h));
  }
  const Phase& phase = phase_of(h);
  ui.coloured(phase.advice, phase.advice_colour);
  {
    ScopedRow row(ui, /*wrap=*/true);
    ui.label("Phase:");
    ui.label(phase.name);
  }
  if (!phase.remaining_unit.empty()) {
    ScopedRow row(ui, /*wrap=*/true);
    ui.label("Blocks remaining:");
    // phase_of guarantees h ≤ up_to, so this cannot underflow: height 4,200 gives "800 blocks at
    // max reward".
    ui.label(fmt::format("{}{}", phase.up_to - h, phase.remaining_unit));
  }
  ScopedRow row(ui, /*wrap=*/true);
  ui.label("Next Reward Update:");
  // Counts to the next multiple of 1,000 and is never 0: height 3,250 gives 750, height 3,000
  // gives 1,000.
  ui.label(fmt::format("{} blocks", 1000 - h % 1000));
}

}  // namespace

std::optional<u128> parse_whole_orvo(std::string_view text) {
  // Only one "+" is removed, and "+" alone becomes empty and is refused here.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  return orvochain_core::parse_decimal_u128(text);
}

// Linear within each phase, with max() as a floor: 17,500 gives 950; 100,000 gives 0.56 × 900 =
// 504; 150,000 gives 257.5; above 200,000, always 15.
double staking_apy(std::uint64_t h) {
  if (h <= 5'000) return 1000.0;
  if (h <= 30'000) return std::max((static_cast<double>(h - 5'000) / -25'000.0 * 0.1 + 1.0) * 1000.0, 900.0);
  if (h <= 100'000) return std::max((static_cast<double>(h - 30'000) / -70'000.0 * 0.44 + 1.0) * 900.0, 500.0);
  if (h <= 200'000) {
    const double x = static_cast<double>(h - 100'000) / 100'000.0;
    return std::max(x * 15.0 + (1.0 - x) * 500.0, 15.0);
  }
  return 15.0;
}

void draw_staking_panel(FullNodeWalletGUI& gui, Ui& ui) {
  const std::uint64_t h = panel_height(gui);
  const double apy = staking_apy(h);

  ui.heading("🏦 Proof of Stake Staking");
  draw_staking_wallet_row(gui, ui);
  // After the row, which may have changed the choice.
  const WalletInfo* chosen = find_wallet(gui, gui.staking_wallet);

  // Three cases: nothing chosen warns; a listed wallet shows its balance and a warning below 1,000
  // ORVO; an address matching no listed wallet shows nothing.
  if (!gui.staking_wallet) {
    ui.coloured("⚠️ Please select a wallet for staking", colours::kYellow);
  } else if (chosen != nullptr) {
    {
      ScopedRow row(ui, /*wrap=*/true);
      ui.label("Wallet Balance:");
      ui.label(balance_text(chosen->balance) + " ORVO");
    }
    // kMinimumStake is converted to base units before the comparison with the balance.
    if (chosen->balance < stake_units(kMinimumStake)) {
      ui.coloured("❌ Insufficient balance. Minimum required: 1000 ORVO", colours::kRed);
    }
  }

  draw_stake_amount_row(gui, ui);
  const std::optional<u128> amount = parse_whole_orvo(gui.stake_amount_input);
  // The live check skips 0 and unparsable text, while the earnings preview below needs at least
  // the minimum.
  if (amount && *amount != 0 && chosen != nullptr) draw_live_check(ui, *amount, *chosen);
  if (amount && *amount >= kMinimumStake) {
    ui.separator();
    {
      ScopedRow row(ui, /*wrap=*/true);
      ui.label("Current Staking Reward:");
      draw_apy_text(ui, apy);
    }
    ScopedRow row(ui, /*wrap=*/true);
    ui.label("Potential Annual Earnings:");
    ui.label(earnings_text(*amount, apy));
  }

  // The same conditions start_staking enforces, apart from the maximum, which start_staking still
  // checks.
  const bool can_stake =
      amount && *amount >= kMinimumStake && chosen != nullptr && chosen->balance >= stake_units(*amount);
  draw_staking_buttons(gui, ui, can_stake);
  {
    ScopedRow row(ui, /*wrap=*/true);
    ui.label("Staking Status:");
    if (gui.is_staking) {
      ui.coloured("Active", colours::kGreen);
      if (gui.staking_wallet) ui.label("Wallet: " + *gui.staking_wallet);
    } else {
      ui.coloured("Inactive", colours::kRed);
    }
  }
  ui.separator();
  draw_reward_schedule(ui, h, apy);

  // Shown for any non-zero amount with a found wallet, even below the minimum.
  if (chosen != nullptr && amount && *amount != 0) {
    ScopedRow row(ui, /*wrap=*/true);
    ui.label("Potential Annual Reward:");
    ui.label(earnings_text(*amount, apy));
  }
}

// Each refusal only logs and returns; it sets no state and posts no notice to the window.
void start_staking(FullNodeWalletGUI& gui) {
  orvo_log::println("🔧 start_staking() called");
  if (!gui.staking_wallet) {
    orvo_log::println("❌ No wallet selected for staking");
    return;
  }
  const auto amount = parse_whole_orvo(gui.stake_amount_input);
  if (!amount) {
    orvo_log::println("❌ Invalid stake amount format");
    return;
  }
  // Zero and amounts above kMaximumStake both get the maximum-limit message.
  if (*amount < 1 || *amount > kMaximumStake) {
    orvo_log::println("❌ Stake amount exceeds maximum limit (1 billion ORVO)");
    return;
  }
  const u128 stake = *amount * kUnitsPerOrvo;  // at most 10^27: fits
  if (*amount < kMinimumStake) {
    orvo_log::println("❌ Stake amount too low. Minimum: 1000 ORVO");
    return;
  }
  // The wallet is looked up again, since the list may have changed since the panel was drawn.
  const WalletInfo* wallet = find_wallet(gui, gui.staking_wallet);
  if (wallet == nullptr) {
    orvo_log::println("❌ Selected wallet not found");
    return;
  }
  if (wallet->balance < stake) {
    orvo_log::println("❌ Wallet balance ({}) insufficient for stake amount ({})",
                      orvochain_core::to_decimal(wallet->balance), orvochain_core::to_decimal(stake));
    return;
  }
  orvo_log::println("🏦 Starting PoS staking with {} ORVO from wallet {}", orvochain_core::to_decimal(*amount),
                    *gui.staking_wallet);
  // The job receives the address and the stake in base units, not whole ORVO.
  start_staking_job(gui, *gui.staking_wallet, stake);
}

}  // namespace orvochain_fullnode_wallet::gui
