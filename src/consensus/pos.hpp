// The validator registry: who registered which stake. It moves no funds and
// nothing consults it for mining or acceptance; it lives only in memory.
// Callers hold the consensus lock, so it has no lock of its own.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "consensus/error.hpp"
#include "consensus/validator.hpp"
#include "core/amount.hpp"
#include "crypto/address.hpp"

namespace orvochain_consensus {

inline constexpr orvochain_core::u128 kMinimumStake = 1000 * orvochain_core::kUnitsPerOrvo;  // 10^21 units

class ProofOfStake {
 public:
  // InsufficientStake "Minimum stake is 1000 ORVO" below 10^21 units. An
  // address already registered is replaced, its old stake leaving the total.
  // CoreError (StateError) when the total would overflow. Nothing changes on failure.
  [[nodiscard]] ConsensusResult<void> register_validator(const orvochain_crypto::Address& address,
                                                         orvochain_core::u128 stake);
  // ValidatorNotFound when the address is not registered.
  [[nodiscard]] ConsensusResult<void> unregister_validator(const orvochain_crypto::Address& address);

  [[nodiscard]] std::optional<Validator> get_validator(const orvochain_crypto::Address& address) const;
  [[nodiscard]] const std::unordered_map<std::string, Validator>& validators() const { return validators_; }
  [[nodiscard]] orvochain_core::u128 total_stake() const { return total_stake_; }

 private:
  std::unordered_map<std::string, Validator> validators_;  // key: the address text as given
  orvochain_core::u128 total_stake_ = 0;
};

}  // namespace orvochain_consensus
