/*
 * Credits the height's block reward to the miner, starting from a default account when none
 * exists.
 */
#include "core/reward.hpp"

namespace orvochain_core {

ChainResult<void> credit_block_reward(State& state, std::string_view miner, std::uint64_t height) {
  Account account = state.get_account(miner).value_or(Account{});
  const auto balance = checked_add(account.balance, block_reward(height));
  // This returns before set_account, so the stored balance stays unchanged on overflow.
  if (!balance) return std::unexpected(ChainError::state_error("Block reward overflows the miner's balance"));
  account.balance = *balance;
  state.set_account(miner, std::move(account));
  return {};
}

}  // namespace orvochain_core
