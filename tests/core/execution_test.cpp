/*
 * Checks block rewards and the effect of executing each transaction type on State. Rewards halve
 * per 210,000-block era and become zero once the shift reaches 64. Crediting a reward creates the
 * miner's account even when the reward is zero and refuses a balance overflow. A transfer moves
 * value and raises the sender's nonce, while the other types only raise the nonce. Every refusal
 * must leave the State exactly as it was.
 */
#include "core/execution.hpp"

#include <gtest/gtest.h>

#include "core/reward.hpp"

namespace {

using orvochain_core::Account;
using orvochain_core::ChainError;
using orvochain_core::State;
using orvochain_core::Transaction;
using orvochain_core::TransactionType;
using orvochain_core::u128;

constexpr u128 kOrvo = orvochain_core::kUnitsPerOrvo;
// Both addresses are 42 characters, "0x" plus 40 hex digits.
const std::string kA = "0x1111111111111111111111111111111111111111";
const std::string kB = "0x2222222222222222222222222222222222222222";

TEST(BlockReward, HalvesEvery210000BlocksAndStopsAtShift64) {
  struct Case {
    std::uint64_t height;
    u128 want;
  };
  // Era n pays 50 ORVO shifted right by n: 420,000 is era 2 (12.5 ORVO), 13,230,000 is era 63 and
  // leaves 5 base units, and 13,440,000 is era 64, where the reward is 0; UINT64_MAX checks that
  // later eras stay 0.
  const Case cases[] = {
      {0, 50 * kOrvo},        {209'999, 50 * kOrvo}, {210'000, 25 * kOrvo}, {420'000, 25 * kOrvo / 2},
      {13'230'000, 5},        {13'439'999, 5},       {13'440'000, 0},       {UINT64_MAX, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(orvochain_core::block_reward(c.height), c.want);
  }
}

TEST(BlockReward, CreditCreatesTheMinerAlsoForZeroAndRefusesOverflow) {
  State s;
  // At height 13,440,000 the reward is 0, yet the account must still be created with balance 0.
  ASSERT_TRUE(orvochain_core::credit_block_reward(s, kA, 13'440'000));
  EXPECT_EQ(s.get_account(kA), (Account{.balance = 0}));
  ASSERT_TRUE(orvochain_core::credit_block_reward(s, kA, 0));
  EXPECT_EQ(s.get_account(kA)->balance, 50 * kOrvo);

  s.set_account(kB, Account{.balance = orvochain_core::kU128Max - 1});
  const State before = s;
  // Height 1 still pays 50 ORVO, which overflows a balance of kU128Max - 1; the whole State must
  // compare equal to its copy, so nothing is partly written.
  auto r = orvochain_core::credit_block_reward(s, kB, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ChainError::Kind::StateError);
  EXPECT_EQ(s, before);
}

// Builds a transaction from kA with the given type, recipient and amount; every other field keeps
// its default.
Transaction tx_of(TransactionType type, std::optional<std::string> to, u128 amount) {
  Transaction tx;
  tx.tx_type = type;
  tx.from = kA;
  tx.to = std::move(to);
  tx.amount = amount;
  return tx;
}

TEST(ExecuteTransaction, AppliesEachTypeAsDocumented) {
  State s;
  s.set_account(kA, Account{.balance = 20 * kOrvo});

  ASSERT_TRUE(orvochain_core::execute_transaction(s, tx_of(TransactionType::Transfer, kB, 5 * kOrvo)));
  EXPECT_EQ(s.get_account(kA), (Account{.balance = 15 * kOrvo, .nonce = 1}));
  EXPECT_EQ(s.get_account(kB)->balance, 5 * kOrvo);

  // Every other type only raises the sender's nonce; no value moves.
  for (auto type : {TransactionType::ContractCreation, TransactionType::ContractCall, TransactionType::Stake,
                    TransactionType::Unstake, TransactionType::ValidatorRegistration}) {
    // Each of the five non-transfer types carries 10 ORVO and a recipient, yet moves nothing; five
    // calls after the transfer bring the nonce to 6.
    ASSERT_TRUE(orvochain_core::execute_transaction(s, tx_of(type, kB, 10 * kOrvo)));
  }
  EXPECT_EQ(s.get_account(kA), (Account{.balance = 15 * kOrvo, .nonce = 6}));
  EXPECT_EQ(s.get_account(kB)->balance, 5 * kOrvo);
}

TEST(ExecuteTransaction, Refusals) {
  struct Case {
    const char* name;
    Transaction tx;
    ChainError want;
  };
  Transaction stake_from_nobody = tx_of(TransactionType::Stake, std::nullopt, 0);
  stake_from_nobody.from = kB;
  const Case cases[] = {
      {"transfer without recipient", tx_of(TransactionType::Transfer, std::nullopt, 1),
       ChainError::invalid_transaction("No recipient")},
      {"transfer over balance", tx_of(TransactionType::Transfer, kB, 11), ChainError::insufficient_balance()},
      {"stake without account", stake_from_nobody, ChainError::invalid_transaction("Account not found")},
  };
  // Each case runs on a fresh State where only kA exists with 10 base units, so 11 exceeds it and
  // kB has no account to stake from.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    s.set_account(kA, Account{.balance = 10});
    const State before = s;
    auto r = orvochain_core::execute_transaction(s, c.tx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
    EXPECT_EQ(s, before);
  }
}

}  // namespace
