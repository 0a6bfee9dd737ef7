/*
 * Keeps the validator map and the running total in step: registration checks the minimum and
 * overflow before any write, unregistration subtracts the removed stake, and lookup returns a copy
 * of the stored Validator.
 */
#include "consensus/pos.hpp"

#include <fmt/format.h>

namespace orvochain_consensus {

ConsensusResult<void> ProofOfStake::register_validator(const orvochain_crypto::Address& address,
                                                       orvochain_core::u128 stake) {
  if (stake < kMinimumStake) {
    return std::unexpected(ConsensusError::insufficient_stake(
        fmt::format("Minimum stake is {} ORVO", orvochain_core::to_decimal(kMinimumStake / orvochain_core::kUnitsPerOrvo))));
  }
  auto existing = validators_.find(address.text());
  // Re-registering replaces the old entry, so its stake leaves the total first: with a total of
  // 3000, 1000 of it from this address, a new stake of 2000 gives 3000 - 1000 + 2000 = 4000.
  const orvochain_core::u128 replaced = existing == validators_.end() ? 0 : existing->second.stake;
  const auto total = orvochain_core::checked_add(total_stake_ - replaced, stake);
  if (!total) return std::unexpected(ConsensusError(orvochain_core::ChainError::state_error("Total stake overflow")));
  // Replacing an entry also resets blocks_validated and registered_at.
  validators_.insert_or_assign(address.text(), Validator{.address = address,
                                                         .stake = stake,
                                                         .blocks_validated = 0,
                                                         .registered_at = orvochain_core::UtcTime::now(),
                                                         .is_active = true});
  total_stake_ = *total;
  return {};
}

ConsensusResult<void> ProofOfStake::unregister_validator(const orvochain_crypto::Address& address) {
  auto it = validators_.find(address.text());
  if (it == validators_.end()) return std::unexpected(ConsensusError::validator_not_found());
  // This cannot underflow, because the total includes every stored stake.
  total_stake_ -= it->second.stake;
  validators_.erase(it);
  return {};
}

std::optional<Validator> ProofOfStake::get_validator(const orvochain_crypto::Address& address) const {
  auto it = validators_.find(address.text());
  if (it == validators_.end()) return std::nullopt;
  return it->second;
}

}  // namespace orvochain_consensus
