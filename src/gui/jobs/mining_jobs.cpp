/*
 * Turns the Mining tab's actions into runner jobs that call the node under its lock and report
 * through the mining_outcome and staking_outcome slots. take_mining_job_outcomes applies those
 * outcomes to the GUI's flags. The start and staking functions set a busy flag (mining_starting or
 * staking_job) before start_job and reset it if the job could not start; otherwise the flag is
 * cleared when the outcome is taken. Stop-mining posts no outcome and updates the cached
 * statistics at once. stop_staking clears is_staking before its job runs.
 */
#include "gui/jobs/mining_jobs.hpp"

#include <utility>

#include "node/staking.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

using orvochain_crypto::Address;

// Failures go to the shared banner slot, stamped by the GUI's clock.
void show_failure(FullNodeWalletGUI& gui, std::string line) {
  gui.last_sent_tx.post(Notice{Outcome::failure, std::move(line), gui.clock().now()});
}

}  // namespace

void start_mining(FullNodeWalletGUI& gui, const std::string& address) {
  orvo_log::println("🔍 Starting mining for address: {}", address);
  orvo_log::println("✅ GUI start_mining called for address: {}", address);
  // Staking on this same wallet is stopped first. That starts its own unregister job, which runs
  // independently of the mining job.
  if (gui.is_staking && gui.staking_wallet == address) {
    orvo_log::println("🛑 Stopping staking for wallet {} as it's now mining", address);
    stop_staking(gui);
  }
  gui.mining_starting = true;
  // The lambda captures shared handles and copies, never the GUI itself, because it may run on
  // another thread after this frame.
  const bool started = gui.start_job("start mining", [node = gui.node, address, slot = gui.mining_outcome,
                                                      refresh = gui.refresh_request()](std::stop_token) {
    orvo_log::println("🔍 Calling blockchain_node.start_mining...");
    MiningOutcome outcome{.address = address};
    {
      // The lock guard is a temporary, so the node is locked only for this statement, not during
      // the logging or the post.
      auto started = node->lock()->start_mining(Address::from(address));
      outcome.ok = started.has_value();
      if (started) {
        orvo_log::println("⛏️ Mining started successfully on blockchain node!");
      } else {
        outcome.error = started.error().message;
        orvo_log::println("❌ Failed to start mining: {}", outcome.error);
      }
    }
    slot.post(std::move(outcome));
    // Asks the window to reload its view once the node's state has changed.
    refresh->store(true);
  });
  if (!started) gui.mining_starting = false;
}

void stop_mining(FullNodeWalletGUI& gui) {
  orvo_log::println("⛏️ Stopping mining...");
  // The cached statistics below are cleared at once, without waiting for this job.
  gui.start_job("stop mining", [node = gui.node, refresh = gui.refresh_request()](std::stop_token) {
    node->lock()->stop_mining();
    orvo_log::println("🛑 Mining stopped successfully on blockchain node!");
    refresh->store(true);
  });
  if (gui.network_stats) {
    gui.network_stats->is_mining = false;
    gui.network_stats->mining_address.reset();
  }
}

void start_staking_job(FullNodeWalletGUI& gui, const std::string& address, orvochain_core::u128 stake) {
  gui.staking_job = StakingJob::registering;
  const bool started = gui.start_job("start staking", [node = gui.node, address, stake, slot = gui.staking_outcome,
                                                       refresh = gui.refresh_request()](std::stop_token) {
    orvo_log::println("📝 Registering wallet {} as PoS validator with stake {}", address,
                      orvochain_core::to_decimal(stake));
    orvochain_consensus::SharedConsensus consensus;
    bool stopped_mining = false;
    {
      // The check, the stop and the consensus copy happen under one lock, so no other holder of
      // the node lock can change mining between the check and the stop.
      auto locked = node->lock();
      // Only a node that really mines to this wallet stops.
      const auto& mining = locked->mining();
      if (mining.is_mining && mining.mining_address == address) {
        orvo_log::println("🛑 Stopping mining for wallet {} as it's now staking", address);
        locked->stop_mining();
        stopped_mining = true;
      }
      consensus = locked->consensus();
    }
    if (stopped_mining) {
      orvo_log::println("🛑 Mining stopped successfully on blockchain node!");
      refresh->store(true);
    }
    StakingOutcome outcome{.registration = true};
    // Runs with only the copied consensus handle, after the node lock has been released.
    auto registered = staking::register_validator(consensus, Address::from(address), stake);
    outcome.ok = registered.has_value();
    if (registered) {
      orvo_log::println("🔐 Wallet registered as PoS validator");
      orvo_log::println("⚡ PoS consensus participation enabled");
    } else {
      outcome.error = registered.error().message;
    }
    slot.post(std::move(outcome));
  });
  if (!started) gui.staking_job = StakingJob::none;
}

void stop_staking(FullNodeWalletGUI& gui) {
  orvo_log::println("🔧 stop_staking() called");
  if (!gui.is_staking) {
    orvo_log::println("⚠️ Not currently staking");
    return;
  }
  // With no staking_wallet recorded, the job receives an empty address.
  const std::string address = gui.staking_wallet.value_or("");
  orvo_log::println("🛑 Stopping PoS staking for validator: {}", address);
  // Cleared before the job starts, so a second click prints "Not currently staking" and returns.
  gui.is_staking = false;
  gui.staking_job = StakingJob::unregistering;
  const bool started = gui.start_job("stop staking", [node = gui.node, address,
                                                      slot = gui.staking_outcome](std::stop_token) {
    const auto consensus = node->lock()->consensus();
    StakingOutcome outcome{.registration = false};
    auto removed = staking::unregister_validator(consensus, Address::from(address));
    outcome.ok = removed.has_value();
    if (removed) {
      orvo_log::println("✅ PoS staking stopped successfully");
    } else {
      outcome.error = removed.error().message;
    }
    slot.post(std::move(outcome));
  });
  if (!started) {
    // The validator stays registered: the window keeps showing it.
    gui.is_staking = true;
    gui.staking_job = StakingJob::none;
  }
}

void take_mining_job_outcomes(FullNodeWalletGUI& gui) {
  // take() empties the slot, so each outcome is applied exactly once.
  if (auto outcome = gui.mining_outcome.take()) {
    gui.mining_starting = false;
    if (outcome->ok) {
      if (gui.network_stats) {
        gui.network_stats->is_mining = true;
        gui.network_stats->mining_address = outcome->address;
      }
    } else {
      show_failure(gui, "❌ Failed to start mining: " + outcome->error);
    }
  }
  if (auto outcome = gui.staking_outcome.take()) {
    gui.staking_job = StakingJob::none;
    // A successful registration sets is_staking. A successful removal needs nothing more, because
    // stop_staking already cleared it. Any failure is shown with "register" or "unregister" as the
    // verb.
    if (outcome->registration && outcome->ok) {
      gui.is_staking = true;
    } else if (!outcome->ok) {
      show_failure(gui, fmt::format("❌ Failed to {} PoS validator: {}",
                                    outcome->registration ? "register" : "unregister", outcome->error));
    }
  }
}

}  // namespace orvochain_fullnode_wallet::gui
