/*
 * Builds and mines blocks for tests. build_next_block fills a header from the latest one, and
 * solve brute-forces its nonce until the hash has enough leading zero bits. make_next_blocks
 * chains several blocks by feeding each solved header in as the next parent, for one batch;
 * mine_empty_blocks adds each block to the chain before building the next. Failures are reported
 * through gtest rather than thrown.
 */
#include "support/chain_blocks.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/hash_rules.hpp"

namespace orvo_test {

using orvochain_core::Block;
using orvochain_core::BlockHeader;
using orvochain_core::Transaction;

TestAccount TestAccount::generate() {
  auto keys = *orvochain_crypto::KeyPair::generate();
  auto address = orvochain_crypto::Address::from_public_key(keys.public_key);
  return TestAccount{keys, address.text()};
}

Transaction signed_transfer(const TestAccount& from, std::string_view to, orvochain_core::u128 amount,
                            std::uint64_t nonce) {
  auto tx = Transaction::new_transfer(orvochain_crypto::Address::from(from.address),
                                      orvochain_crypto::Address::from(std::string(to)), amount, nonce);
  // A signing failure is recorded as a test failure, but the transaction is still returned so the
  // test can go on.
  auto signed_ok = tx.sign(from.keys);
  if (!signed_ok) {
    ADD_FAILURE() << "signing failed: " << signed_ok.error().message();
  }
  return tx;
}

Block build_next_block(const BlockHeader& latest, std::vector<Transaction> txs, std::string_view miner,
                       std::uint64_t difficulty) {
  Block block;
  block.header.height = latest.height + 1;
  block.header.previous_hash = latest.hash;
  // value_or leaves the root empty when calculate_merkle_root reports an error.
  block.header.merkle_root = Block::calculate_merkle_root(txs).value_or("");
  block.header.timestamp = orvochain_core::UtcTime::now();
  block.header.difficulty = difficulty;
  // Placeholder; solve overwrites it and sets the hash.
  block.header.nonce = 0;
  block.header.hash_algorithm = orvochain_core::hash_algorithm_for_height(block.header.height);
  block.header.miner = std::string(miner);
  block.transactions = std::move(txs);
  return block;
}

void solve(Block& block) {
  // No upper bound: the loop ends only on a hash that meets the difficulty or on a hashing error.
  for (std::uint64_t nonce = 0;; ++nonce) {
    block.header.nonce = nonce;
    auto hash = Block::calculate_header_hash(block.header);
    if (!hash) {
      ADD_FAILURE() << "header hash failed: " << hash.error().message();
      return;
    }
    const auto bits = orvochain_core::leading_zero_bits(*hash);
    // A missing bit count is treated like a miss and the search goes on with the next nonce.
    if (bits && *bits >= block.header.difficulty) {
      block.header.hash = std::move(*hash);
      return;
    }
  }
}

Block make_next_block(const orvochain_core::Blockchain& chain, std::vector<Transaction> txs, std::string_view miner) {
  Block block = build_next_block(chain.latest_block().header, std::move(txs), miner, chain.difficulty());
  solve(block);
  return block;
}

std::vector<Block> make_next_blocks(const orvochain_core::Blockchain& chain,
                                   std::vector<std::vector<Transaction>> txs_per_block, std::string_view miner) {
  std::vector<Block> blocks;
  // A copy, so the following headers can advance it without touching the chain.
  BlockHeader latest = chain.latest_block().header;
  for (auto& txs : txs_per_block) {
    // Every block in the batch uses the chain's current difficulty, since none of them is added
    // yet.
    Block block = build_next_block(latest, std::move(txs), miner, chain.difficulty());
    solve(block);
    latest = block.header;
    blocks.push_back(std::move(block));
  }
  return blocks;
}

void mine_empty_blocks(orvochain_core::Blockchain& chain, std::string_view miner, int count) {
  for (int i = 0; i < count; ++i) {
    auto r = chain.add_block(make_next_block(chain, {}, miner));
    // ASSERT_TRUE returns from this function on failure, so no further blocks are mined after a
    // rejected one.
    ASSERT_TRUE(r) << r.error().message();
  }
}

}  // namespace orvo_test
