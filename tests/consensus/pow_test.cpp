/*
 * Checks the proof-of-work search and the hybrid consensus wrapper. Mining must stamp the
 * difficulty and the Sha256 variant into the header, store the header's own hash, and stop at the
 * smallest nonce whose hash has enough leading zero bits. A block mined by the default hybrid
 * consensus must then be accepted by a fresh chain.
 */
#include "consensus/hybrid.hpp"

#include <gtest/gtest.h>

#include "core/chain.hpp"
#include "support/chain_blocks.hpp"
#include "support/temp_folder.hpp"

namespace {

using orvochain_consensus::HybridConsensus;
using orvochain_consensus::ProofOfWork;
using orvochain_core::Block;

// Builds an empty block on a made-up parent one below the given height, so the search starts from
// an unsolved header.
Block unsolved_block(std::uint64_t height) {
  orvochain_core::BlockHeader parent;
  parent.height = height - 1;
  parent.hash = std::string(64, 'a');
  return orvo_test::build_next_block(parent, {}, "0x" + std::string(40, '1'));
}

TEST(ProofOfWorkTest, FindsTheFirstNonceMeetingTheDifficulty) {
  // Difficulty 0 is met by any hash, so for it the search must stop at nonce 0.
  for (std::uint64_t difficulty : {0u, 1u, 6u}) {
    SCOPED_TRACE(difficulty);
    Block block = unsolved_block(5);
    block.header.hash_algorithm = orvochain_crypto::HashAlgorithm::Argon2;  // reset by the search
    const ProofOfWork pow{.difficulty = difficulty};
    ASSERT_TRUE(pow.mine_block(block));
    EXPECT_EQ(block.header.difficulty, difficulty);
    EXPECT_EQ(block.header.hash_algorithm, orvochain_crypto::HashAlgorithm::Sha256);
    EXPECT_EQ(block.header.hash, *Block::calculate_header_hash(block.header));
    // The stored hash must start with at least as many zero bits as the difficulty asks for.
    EXPECT_GE(*orvochain_core::leading_zero_bits(block.header.hash), difficulty);
    if (difficulty == 0) {
      EXPECT_EQ(block.header.nonce, 0u);
    }
    // No smaller nonce would have done.
    Block probe = block;
    // Tries every smaller nonce on a copy; each must fall short, which shows the search counted up
    // from zero without skipping a solution.
    for (std::uint64_t n = 0; n < block.header.nonce; ++n) {
      probe.header.nonce = n;
      EXPECT_LT(*orvochain_core::leading_zero_bits(*Block::calculate_header_hash(probe.header)), difficulty);
    }
  }
}

TEST(HybridConsensusTest, MinedBlockIsAcceptedByTheChain) {
  orvo_test::TempFolder folder;
  auto chain = orvochain_core::Blockchain::open(folder.path() / "blockchain.db");
  ASSERT_TRUE(chain);
  HybridConsensus consensus;
  // The default hybrid consensus mines at difficulty 1, and the fresh chain takes the result as
  // its block at height 1.
  EXPECT_EQ(consensus.pow.difficulty, 1u);
  Block block = orvo_test::build_next_block(chain->latest_block().header, {}, "0x" + std::string(40, '2'));
  ASSERT_TRUE(consensus.mine_block(block));
  ASSERT_TRUE(chain->add_block(block));
  EXPECT_EQ(chain->height(), 1u);
}

}  // namespace
