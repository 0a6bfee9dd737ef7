// The block reward: 50 ORVO halved every 210,000 blocks, credited to the miner.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/amount.hpp"
#include "core/error.hpp"
#include "core/state.hpp"

namespace orvochain_core {

inline constexpr std::uint64_t kHalvingInterval = 210'000;
inline constexpr u128 kInitialBlockReward = 50 * kUnitsPerOrvo;

// 50 × 10^18 >> (height / 210,000); 0 once the shift reaches 64 (height 13,440,000).
[[nodiscard]] constexpr u128 block_reward(std::uint64_t height) {
  const std::uint64_t shift = height / kHalvingInterval;
  return shift >= 64 ? 0 : kInitialBlockReward >> shift;
}

// Adds block_reward(height) to the miner's account, creating it when absent
// (also for a zero reward). The miner text is used exactly as given.
// StateError when the balance would overflow; nothing changes then.
[[nodiscard]] ChainResult<void> credit_block_reward(State& state, std::string_view miner, std::uint64_t height);

}  // namespace orvochain_core
