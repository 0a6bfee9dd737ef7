// Block acceptance: a valid block goes in whole; every forged or faulty block is
// refused with its own error and leaves chain, state, index and disk untouched.
#include "core/acceptance.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/chain.hpp"
#include "core/header_hash_scope.hpp"
#include "core/reward.hpp"
#include "support/chain_blocks.hpp"
#include "support/temp_folder.hpp"

namespace {

using orvochain_core::Block;
using orvochain_core::Blockchain;
using orvochain_core::ChainError;
using orvochain_core::Transaction;
using orvochain_core::u128;
using orvo_test::TestAccount;

// One ORVO in base units; the amounts below are written as multiples of it.
constexpr u128 kOrvo = orvochain_core::kUnitsPerOrvo;

class AcceptanceTest : public ::testing::Test {
 protected:
  // Each test gets a fresh chain in its own temporary folder plus one mined block, whose reward
  // makes alice the only funded account.
  void SetUp() override {
    auto chain = Blockchain::open(folder_.path() / "blockchain.db");
    ASSERT_TRUE(chain);
    chain_.emplace(std::move(*chain));
    orvo_test::mine_empty_blocks(*chain_, alice_.address, 1);  // alice holds 50 ORVO
  }

  Transaction transfer(const TestAccount& from, const TestAccount& to, u128 amount) {
    // Reads the sender's nonce from the chain as it is now, so two transfers made for the same
    // block before it is added share one nonce.
    return orvo_test::signed_transfer(from, to.address, amount, chain_->get_nonce(from.address));
  }

  // Recomputes the merkle root and solves the header again after a change.
  static void reseal(Block& b) {
    // value_or keeps reseal usable even when no root can be computed from the transactions, as
    // with an id that is not hex, so the refusal seen is the chain's own.
    b.header.merkle_root = Block::calculate_merkle_root(b.transactions).value_or("");
    orvo_test::solve(b);
  }

  orvo_test::TempFolder folder_;
  // Optional so SetUp can open the chain after construction and a test can close it with reset
  // before reopening the same file.
  std::optional<Blockchain> chain_;
  TestAccount alice_ = TestAccount::generate();
  TestAccount bob_ = TestAccount::generate();
};

TEST_F(AcceptanceTest, ValidBlockIsAppliedWholeWithRootBeforeReward) {
  const auto t = transfer(alice_, bob_, 20 * kOrvo);
  // Mined with bob as miner, so bob receives both the transfer and the block reward.
  Block block = orvo_test::make_next_block(*chain_, {t}, bob_.address);

  orvochain_core::State expected = chain_->state();
  ASSERT_TRUE(expected.transfer(alice_.address, bob_.address, 20 * kOrvo));
  // The root after the transfer but before the reward is paid; the stored header must carry
  // exactly this root.
  const std::string root_before_reward = expected.state_root();

  ASSERT_TRUE(chain_->add_block(block));
  const Block& stored = chain_->latest_block();
  EXPECT_EQ(stored.header.height, 2u);
  EXPECT_EQ(stored.header.state_root, root_before_reward);
  EXPECT_EQ(stored.transactions, block.transactions);  // kept as received
  // bob holds 20 ORVO from alice plus the reward for height 2; alice keeps 50 - 20 = 30.
  EXPECT_EQ(chain_->state().get_account(bob_.address)->balance, 20 * kOrvo + orvochain_core::block_reward(2));
  EXPECT_EQ(chain_->state().get_account(alice_.address)->balance, 30 * kOrvo);
  EXPECT_EQ(chain_->get_nonce(alice_.address), 1u);
  const auto& indexed = chain_->transaction_index().at(t.id);
  EXPECT_EQ(indexed.status, orvochain_core::TransactionStatus::Confirmed);
  EXPECT_EQ(indexed.confirmed_at_height, 2u);
}

TEST_F(AcceptanceTest, ForgedAndFaultyBlocksAreRefusedWithoutTrace) {
  struct Case {
    const char* name;
    std::function<Block()> make;
    ChainError::Kind kind;
    std::string detail_has;
  };
  // Each case builds a freshly solved block on the current tip, mined for alice, then spoils one
  // thing.
  const auto next = [&](std::vector<Transaction> txs) {
    return orvo_test::make_next_block(*chain_, std::move(txs), alice_.address);
  };
  const TestAccount carol = TestAccount::generate();  // no account yet
  const Case cases[] = {
      {"empty block, nonce 0, difficulty 0, hash empty",
       [&] {
         Block b = next({});
         b.header.nonce = 0;
         b.header.difficulty = 0;
         // With difficulty set to 0 the block claims less work than the chain demands, and that is
         // reported before the empty hash is looked at.
         b.header.hash = "";
         return b;
       },
       ChainError::Kind::InvalidBlock, "below the chain difficulty"},
      {"empty block, nonce 0, made-up hash of zeros",
       [&] {
         Block b = next({});
         b.header.nonce = 0;
         // A hash of 64 zeros would meet any difficulty, but it is not what this header hashes to.
         b.header.hash = std::string(64, '0');
         return b;
       },
       ChainError::Kind::InvalidBlock, "Invalid block hash"},
      {"hash of another nonce",
       [&] {
         Block b = next({transfer(alice_, bob_, 1)});
         // Bumping the nonce after solving leaves the stored hash belonging to the old nonce.
         b.header.nonce += 1;
         return b;
       },
       ChainError::Kind::InvalidBlock, "Invalid block hash"},
      {"wrong variant for its height",
       [&] {
         Block b = next({});
         b.header.hash_algorithm = orvochain_crypto::HashAlgorithm::Scrypt;
         return b;
       },
       ChainError::Kind::InvalidBlock, "Wrong hash algorithm"},
      {"unknown variant",
       [&] {
         Block b = next({});
         // A value outside the named variants gets the same refusal as a known but wrong variant.
         b.header.hash_algorithm = static_cast<orvochain_crypto::HashAlgorithm>(7);
         return b;
       },
       ChainError::Kind::InvalidBlock, "Wrong hash algorithm"},
      {"previous hash of another block",
       [&] {
         Block b = next({});
         // Points at the genesis block instead of the tip; re-solving makes the hash right, so
         // only the parent link is wrong.
         b.header.previous_hash = chain_->blocks()[0].header.hash;
         orvo_test::solve(b);
         return b;
       },
       ChainError::Kind::InvalidBlock, "Previous hash mismatch"},
      {"height skips one",
       [&] {
         Block b = next({});
         b.header.height += 1;
         orvo_test::solve(b);
         return b;
       },
       ChainError::Kind::InvalidBlock, "Invalid block height"},
      {"absurd height",
       [&] {
         Block b = next({});
         // Left unsolved, yet the height is what gets reported, so the height check runs before
         // the hash is compared.
         b.header.height = UINT64_MAX;
         return b;
       },
       ChainError::Kind::InvalidBlock, "Invalid block height"},
      {"odd-length hash",
       [&] {
         Block b = next({});
         b.header.hash = "abc";
         return b;
       },
       ChainError::Kind::InvalidBlock, "Invalid block hash"},
      {"hash below its own difficulty",
       [&] {
         Block b = next({});
         // 200 leading zero bits is more than the solved hash has, so the block fails the target
         // it claims for itself.
         b.header.difficulty = 200;
         return b;
       },
       ChainError::Kind::InvalidBlock, "Does not meet difficulty target"},
      {"non-canonical miner",
       [&] {
         Block b = next({});
         // Upper-case hex is refused even after re-solving, since only the lower-case form counts
         // as canonical.
         b.header.miner = "0x" + std::string(40, 'A');
         orvo_test::solve(b);
         return b;
       },
       ChainError::Kind::InvalidBlock, "Invalid miner address"},
      {"wrong merkle root",
       [&] {
         Block b = next({transfer(alice_, bob_, 1)});
         // The root is set to the zero hash and the header re-solved, so only the root disagrees
         // with the transactions.
         b.header.merkle_root = std::string(orvochain_core::kZeroHash);
         orvo_test::solve(b);
         return b;
       },
       ChainError::Kind::InvalidBlock, "Invalid merkle root"},
      {"transaction id not hex",
       [&] {
         Block b = next({transfer(alice_, bob_, 1)});
         // With a non-hex id the merkle root cannot be recomputed, so even after resealing the
         // block fails on its root.
         b.transactions[0].id = "0xzz";
         reseal(b);
         return b;
       },
       ChainError::Kind::InvalidBlock, "Invalid merkle root"},
      {"changed transaction keeps its old id",
       [&] {
         Block b = next({transfer(alice_, bob_, 1)});
         // The amount is raised without a new id; the id check fires before the signature or
         // balance is judged.
         b.transactions[0].amount = 40 * kOrvo;
         reseal(b);
         return b;
       },
       ChainError::Kind::InvalidTransaction, "does not match its contents"},
      {"changed transaction with its id recomputed",
       [&] {
         Block b = next({transfer(alice_, bob_, 1)});
         b.transactions[0].amount = 40 * kOrvo;
         // With the id recomputed the id check passes, but alice's old signature no longer covers
         // the new contents.
         b.transactions[0].id = b.transactions[0].calculate_hash();
         reseal(b);
         return b;
       },
       ChainError::Kind::InvalidTransaction, "Invalid signature"},
      {"duplicated transaction",
       [&] {
         const auto t = transfer(alice_, bob_, 1);
         // The same signed transfer twice in one block is refused as a duplicate rather than as a
         // nonce or balance fault.
         Block b = next({t, t});
         return b;
       },
       ChainError::Kind::InvalidTransaction, "Duplicate transaction"},
      {"unsigned transaction",
       [&] {
         auto t = transfer(alice_, bob_, 1);
         // The signature is removed after signing, so the block carries the transfer unsigned.
         t.signature.reset();
         return next({t});
       },
       ChainError::Kind::InvalidTransaction, "No signature"},
      {"signed by another key",
       [&] {
         auto t = transfer(alice_, bob_, 1);
         // Re-signed with bob's keys: the signature is well formed, but the sender is still alice.
         EXPECT_TRUE(t.sign(bob_.keys));
         return next({t});
       },
       ChainError::Kind::InvalidTransaction, "Invalid signature"},
      {"non-canonical recipient",
       [&] {
         // Signed with nonce 0 to an upper-case recipient, so only the form of the address is
         // wrong.
         auto t = orvo_test::signed_transfer(alice_, "0x" + std::string(40, 'B'), 1, 0);
         return next({t});
       },
       ChainError::Kind::InvalidTransaction, "Invalid recipient address"},
      {"overdrawing transfer after a valid one",
       [&] { return next({transfer(alice_, bob_, 30 * kOrvo), orvo_test::signed_transfer(alice_, bob_.address, 30 * kOrvo, 1)}); },
       ChainError::Kind::InsufficientBalance, ""},
      {"sender without account",
       [&] { return next({orvo_test::signed_transfer(carol, bob_.address, 0, 0)}); },
       ChainError::Kind::InvalidTransaction, "Sender account not found"},
  };

  // Snapshots taken once. Every refused case must leave blocks, state and index equal to them,
  // including the overdrawing case, whose first 30-ORVO transfer is valid on its own and must not
  // survive the refusal.
  const auto blocks_before = chain_->blocks();
  const auto state_before = chain_->state();
  const auto index_before = chain_->transaction_index();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = chain_->add_block(c.make());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().message();
    // An empty detail_has is found in any message, so the balance case checks only the kind.
    EXPECT_NE(r.error().message().find(c.detail_has), std::string::npos) << r.error().message();
    EXPECT_EQ(chain_->blocks(), blocks_before);
    EXPECT_EQ(chain_->state(), state_before);
    EXPECT_EQ(chain_->transaction_index(), index_before);
  }
  // Closing and reopening the same file shows that none of the refused blocks reached the disk.
  chain_.reset();
  auto reopened = Blockchain::open(folder_.path() / "blockchain.db");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->blocks(), blocks_before);
  EXPECT_EQ(reopened->state(), state_before);
}

TEST_F(AcceptanceTest, TransferFromAnEarlierBlockCannotBeReplayed) {
  const auto t = transfer(alice_, bob_, 5 * kOrvo);
  // The transfer is confirmed in block 2; offering the same signed transfer again in block 3 must
  // be refused through the transaction index.
  ASSERT_TRUE(chain_->add_block(orvo_test::make_next_block(*chain_, {t}, alice_.address)));
  const auto state_before = chain_->state();
  auto r = chain_->add_block(orvo_test::make_next_block(*chain_, {t}, alice_.address));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("already confirmed"), std::string::npos) << r.error().message();
  EXPECT_EQ(chain_->state(), state_before);
  EXPECT_EQ(chain_->height(), 2u);
}

// Ids and signatures of a larger block are checked on several threads; the
// first failure in block order still decides, and id checks still come before
// every signature.
TEST_F(AcceptanceTest, FailuresInABlockCheckedInParallelAreReportedInBlockOrder) {
  const TestAccount carol = TestAccount::generate();
  // Twelve transfers, each with a nonce equal to its index; indices 0, 3, 6 and 9 come from carol,
  // who has no account. Since the no-fault case still passes, check_block judges ids and
  // signatures here, not accounts, nonces or balances.
  auto txs = [&] {
    std::vector<Transaction> out;
    for (int i = 0; i < 12; ++i) {
      const TestAccount& from = i % 3 == 0 ? carol : alice_;
      out.push_back(orvo_test::signed_transfer(from, bob_.address, 1 + i, i));
    }
    return out;
  };
  auto other_key = [&](Transaction& t) { EXPECT_TRUE(t.sign(bob_.keys)); };
  auto unsigned_ = [](Transaction& t) { t.signature.reset(); };
  // Changes the amount after signing without a new id, so the id no longer matches the contents.
  auto stale_id = [](Transaction& t) { t.amount += 1; };
  struct Fault {
    std::size_t at;
    std::function<void(Transaction&)> apply;
  };
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    const char* detail_has;  // empty: the block passes
  } const cases[] = {
      {"no fault", {}, ""},
      {"other key at 3, unsigned at 9", {{3, other_key}, {9, unsigned_}}, "Invalid signature"},
      {"unsigned at 4, other key at 10", {{4, unsigned_}, {10, other_key}}, "No signature"},
      {"other key at 1, stale id at 11", {{1, other_key}, {11, stale_id}}, "does not match its contents"},
  };
  // The earlier fault wins: the other key at 3 beats the unsigned transfer at 9, and the unsigned
  // one at 4 beats the other key at 10. The stale id at 11 beats the signature fault at 1, because
  // every id is checked before any signature.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto block_txs = txs();
    for (const auto& f : c.faults) f.apply(block_txs[f.at]);
    Block b = orvo_test::make_next_block(*chain_, block_txs, alice_.address);
    // Judges the block against the tip header, the chain difficulty and the index without adding
    // it.
    auto r = orvochain_core::check_block(b, chain_->latest_block().header, chain_->difficulty(),
                                         chain_->transaction_index());
    if (std::string_view(c.detail_has).empty()) {
      EXPECT_TRUE(r) << r.error().message();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find(c.detail_has), std::string::npos) << r.error().message();
  }
}

// The checks of the block alone (the header hash among them) are made before
// the chain store is locked, and adding the checked block computes no header
// hash. What the chain decides is checked as the block goes in, against the
// chain as it is then: a block checked before another took its height is
// refused, and so is one whose transfer went in meanwhile.
TEST_F(AcceptanceTest, ABlockCheckedBeforeTheChainMovedIsJudgedOnTheChainAsItIs) {
  using orvochain_core::CheckedBlock;
  const auto t = transfer(alice_, bob_, 5 * kOrvo);
  // Two blocks for the same height on the same tip; constructing a CheckedBlock runs the
  // block-alone checks before either block is added.
  CheckedBlock late(orvo_test::make_next_block(*chain_, {t}, alice_.address));
  CheckedBlock first(orvo_test::make_next_block(*chain_, {t}, bob_.address));
  ASSERT_FALSE(late.refused_alone());
  // Snapshot of the header-hash counter; adding first must leave it unchanged, because its hash
  // was already computed when it was checked.
  const std::uint64_t hashed = orvochain_core::header_hashes_computed();
  ASSERT_TRUE(chain_->add_block(std::move(first)));
  EXPECT_EQ(orvochain_core::header_hashes_computed(), hashed);

  const orvochain_core::State state = chain_->state();
  // late passed its checks against the old tip and is refused now that first holds height 2.
  auto r = chain_->add_block(std::move(late));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("Previous hash mismatch"), std::string::npos) << r.error().message();

  // Built on the new tip, so its only fault is that t already sits in block 2.
  CheckedBlock replay(orvo_test::make_next_block(*chain_, {t}, alice_.address));
  ASSERT_FALSE(replay.refused_alone());
  r = chain_->add_block(std::move(replay));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("already confirmed"), std::string::npos) << r.error().message();
  // Neither refusal changed the state left by adding first.
  EXPECT_TRUE(chain_->state() == state);
  EXPECT_EQ(chain_->height(), 2u);
}

// What the header alone refuses costs no header hash: a block claiming a
// memory-hard variant at a height that wants another, or a hash that cannot
// meet its own claim, is refused before any hash is computed (a Scrypt hash
// takes 1 GiB and seconds).
TEST_F(AcceptanceTest, WhatTheHeaderAloneRefusesComputesNoHeaderHash) {
  struct Case {
    const char* name;
    std::function<void(Block&)> forge;
    std::string detail_has;
  };
  const Case cases[] = {
      {"wrong variant for its height",
       [](Block& b) { b.header.hash_algorithm = orvochain_crypto::HashAlgorithm::Scrypt; }, "Wrong hash algorithm"},
      {"other wrong variant", [](Block& b) { b.header.hash_algorithm = orvochain_crypto::HashAlgorithm::Argon2; },
       "Wrong hash algorithm"},
      {"unknown variant",
       [](Block& b) { b.header.hash_algorithm = static_cast<orvochain_crypto::HashAlgorithm>(7); },
       "Wrong hash algorithm"},
      {"odd-length hash", [](Block& b) { b.header.hash = "abc"; }, "Invalid block hash"},
      {"empty hash", [](Block& b) { b.header.hash.clear(); }, "Invalid block hash"},
      {"hash that is not hex", [](Block& b) { b.header.hash = std::string(64, 'z'); }, "Invalid block hash"},
      {"below its own difficulty", [](Block& b) { b.header.difficulty = 200; }, "Does not meet difficulty target"},
      {"non-canonical miner", [](Block& b) { b.header.miner = "0x" + std::string(40, 'A'); },
       "Invalid miner address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Block block = orvo_test::make_next_block(*chain_, {transfer(alice_, bob_, 1)}, alice_.address);
    c.forge(block);
    // Read after forging and before checking, so a hash computed by either the CheckedBlock or
    // add_block would raise the counter.
    const std::uint64_t hashed = orvochain_core::header_hashes_computed();
    // Checking the block alone already refuses it, before the chain is involved.
    const orvochain_core::CheckedBlock checked(block);
    EXPECT_TRUE(checked.refused_alone());
    auto r = chain_->add_block(block);  // checked again in full, under the caller's hold
    EXPECT_EQ(orvochain_core::header_hashes_computed(), hashed);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find(c.detail_has), std::string::npos) << r.error().message();
  }
  // No forged block went in, so the chain keeps only the block from SetUp.
  EXPECT_EQ(chain_->height(), 1u);
}

// A run of 8 blocks with a forged block 2: the run is checked no further than
// the first refused block, and a block that does not follow the one before it
// in the run is not hashed at all, so the forgery costs the hashes it needs
// and no more. The verdict is the one the block gets on its own.
TEST_F(AcceptanceTest, ARunIsCheckedNoFurtherThanItsFirstRefusedBlock) {
  struct Case {
    const char* name;
    std::function<void(std::vector<Block>&)> forge;  // on the 8 blocks, index 1 is block 2 of the run
    std::size_t accepted;
    std::uint64_t header_hashes;
    const char* detail_has;
  };
  // Hash costs per case: a wrong nonce costs the hashes of blocks 1 and 2. A wrong parent or an
  // impossible difficulty costs only block 1's. A valid replacement costs blocks 1 and 2, then
  // stops at block 3, whose parent no longer matches.
  const Case cases[] = {
      {"block 2 claims the hash of another nonce", [](std::vector<Block>& run) { run[1].header.nonce += 1; }, 1, 2,
       "Invalid block hash"},
      {"block 2 mined on another parent",
       [](std::vector<Block>& run) {
         run[1].header.previous_hash = std::string(64, 'a');
         orvo_test::solve(run[1]);
       },
       1, 1, "Previous hash mismatch"},
      {"block 2 below its own difficulty", [](std::vector<Block>& run) { run[1].header.difficulty = 200; }, 1, 1,
       "Does not meet difficulty target"},
      {"block 2 replaced by another valid block",
       [&](std::vector<Block>& run) {
         // A different miner plus re-solving gives another valid block 2, while block 3 still
         // points at the original block 2.
         run[1].header.miner = bob_.address;
         orvo_test::solve(run[1]);
       },
       2, 2, "Previous hash mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvo_test::TempFolder folder;
    auto opened = Blockchain::open(folder.path() / "blockchain.db");
    ASSERT_TRUE(opened);
    Blockchain chain = std::move(*opened);
    // Eight consecutive empty blocks built ahead on the fresh chain, each on the one before.
    auto run = orvo_test::make_next_blocks(chain, std::vector<std::vector<Transaction>>(8), alice_.address);
    c.forge(run);
    // Copied before add_blocks so the refused block can be offered again on its own afterwards.
    const auto refused = run[c.accepted];

    const std::uint64_t hashed = orvochain_core::header_hashes_computed();
    const auto result = chain.add_blocks(run);
    // Counts only the header hashes computed while the run is added.
    EXPECT_EQ(orvochain_core::header_hashes_computed() - hashed, c.header_hashes);
    EXPECT_EQ(result.accepted, c.accepted);
    // The fresh chain starts at height 0, so its height equals the number of blocks accepted from
    // the run.
    EXPECT_EQ(chain.height(), c.accepted);
    ASSERT_FALSE(result.status);
    EXPECT_NE(result.status.error().message().find(c.detail_has), std::string::npos)
        << result.status.error().message();
    // The same verdict as the block gets on its own on the chain the run left.
    auto alone = chain.add_block(refused);
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().message(), result.status.error().message());
  }
}

TEST(CanonicalAddress, AcceptsOnlyLowercaseWithPrefix) {
  EXPECT_TRUE(orvochain_core::is_canonical_address("0x" + std::string(40, 'a')));
  // Refused inputs: empty, the prefix alone, no prefix, one digit short, an upper-case prefix,
  // upper-case digits, a non-hex last digit and one digit too many.
  for (const std::string& bad : std::vector<std::string>{"", "0x", std::string(40, 'a'), "0x" + std::string(39, 'a'), "0X" + std::string(40, 'a'),
                                "0x" + std::string(40, 'A'), "0x" + std::string(39, 'a') + "g", "0x" + std::string(41, 'a')}) {
    EXPECT_FALSE(orvochain_core::is_canonical_address(bad)) << bad;
  }
}

}  // namespace
