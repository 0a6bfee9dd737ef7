// The Mining tab's actions and their jobs: mining start and stop, and staking
// (the wallet's registration as a proof-of-stake validator) and its removal.
//
// Each job takes the node's lock only for quick calls. Staking clones the
// consensus handle under the node's lock and registers after releasing it:
// the mining thread holds the consensus lock for a whole nonce search.
// The window learns a start's or a registration's outcome from the slots of
// the state (mining_outcome, staking_outcome) and shows it; while a job runs,
// its button cannot start a second one.
#pragma once

#include <string>

#include "core/amount.hpp"
#include "gui/state.hpp"

namespace orvochain_fullnode_wallet::gui {

// Starts the start-mining job for `address`; stops staking first when that
// wallet stakes. The cached statistics show mining once the node started it.
void start_mining(FullNodeWalletGUI& gui, const std::string& address);
// Starts the stop-mining job and shows mining stopped at once.
void stop_mining(FullNodeWalletGUI& gui);
// Starts the registration of `address` with `stake` base units; the job also
// stops mining when the node mines to that wallet. The inputs are checked.
void start_staking_job(FullNodeWalletGUI& gui, const std::string& address, orvochain_core::u128 stake);
// Starts the validator's removal when staking is on; prints why not otherwise.
void stop_staking(FullNodeWalletGUI& gui);

// The frame's step for these jobs.
void take_mining_job_outcomes(FullNodeWalletGUI& gui);

}  // namespace orvochain_fullnode_wallet::gui
