/*
 * Checks the proof-of-stake validator register. It covers the minimum stake a registration needs
 * and how the running total follows registering, re-registering the same address and
 * unregistering. It also checks that a registration that would overflow the total is refused and
 * leaves neither a validator nor a change to the total.
 */
#include "consensus/pos.hpp"

#include <gtest/gtest.h>

namespace {

using orvochain_consensus::ConsensusError;
using orvochain_consensus::kMinimumStake;
using orvochain_consensus::ProofOfStake;
using orvochain_crypto::Address;

// Two addresses that differ only in letter case; the tests register them as two separate
// validators.
const Address kLower = Address::from("0x" + std::string(40, 'a'));
const Address kUpper = Address::from("0x" + std::string(40, 'A'));

TEST(ProofOfStakeTest, MinimumStakeIsEnforced) {
  ProofOfStake pos;
  // One unit below the minimum is refused, and the register stays empty with a zero total.
  auto r = pos.register_validator(kLower, kMinimumStake - 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Insufficient stake: Minimum stake is 1000 ORVO");
  EXPECT_EQ(pos.total_stake(), 0u);
  EXPECT_TRUE(pos.validators().empty());
  ASSERT_TRUE(pos.register_validator(kLower, kMinimumStake));
  const auto v = pos.get_validator(kLower);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->stake, kMinimumStake);
  EXPECT_TRUE(v->is_active);
  EXPECT_EQ(v->blocks_validated, 0u);
}

TEST(ProofOfStakeTest, TotalFollowsRegistrationsReplacementsAndRemovals) {
  ProofOfStake pos;
  ASSERT_TRUE(pos.register_validator(kLower, kMinimumStake));
  ASSERT_TRUE(pos.register_validator(kUpper, 2 * kMinimumStake));  // a different validator
  EXPECT_EQ(pos.total_stake(), 3 * kMinimumStake);
  // Registering an address again replaces its stake rather than adding to it: the total goes from
  // 1+2 to 5+2 times the minimum, with still two validators.
  ASSERT_TRUE(pos.register_validator(kLower, 5 * kMinimumStake));  // replaces, not adds
  EXPECT_EQ(pos.total_stake(), 7 * kMinimumStake);
  EXPECT_EQ(pos.validators().size(), 2u);

  ASSERT_TRUE(pos.unregister_validator(kLower));
  EXPECT_EQ(pos.total_stake(), 2 * kMinimumStake);
  auto again = pos.unregister_validator(kLower);
  ASSERT_FALSE(again);
  // A second removal of the same address fails with the not-found error and leaves the remaining 2
  // times the minimum untouched.
  EXPECT_EQ(again.error(), ConsensusError::validator_not_found());
  EXPECT_EQ(pos.total_stake(), 2 * kMinimumStake);
}

TEST(ProofOfStakeTest, TotalOverflowIsRefused) {
  ProofOfStake pos;
  // Leaves only one unit of room below the u128 maximum, so adding the minimum stake of another
  // validator would overflow the total.
  ASSERT_TRUE(pos.register_validator(kLower, orvochain_core::kU128Max - 1));
  auto r = pos.register_validator(kUpper, kMinimumStake);
  ASSERT_FALSE(r);
  // The overflow comes back as a core error wrapped in a consensus error, and the refused
  // validator is not stored.
  EXPECT_EQ(r.error().kind(), ConsensusError::Kind::CoreError);
  EXPECT_FALSE(pos.get_validator(kUpper));
  EXPECT_EQ(pos.total_stake(), orvochain_core::kU128Max - 1);
  // Replacing the huge stake by a small one is fine.
  ASSERT_TRUE(pos.register_validator(kLower, kMinimumStake));
  // After the replacement the total reflects only the new stake, exactly the minimum, not the old
  // huge stake plus the new one.
  EXPECT_EQ(pos.total_stake(), kMinimumStake);
}

}  // namespace
