// Building valid blocks for tests: funded key pairs, signed transfers, and the
// solved next block of a chain (Sha256 variant at low difficulty is cheap, so
// heights below 100,000 solve in a few attempts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/block.hpp"
#include "core/chain.hpp"
#include "core/transaction.hpp"
#include "crypto/signature.hpp"

namespace orvo_test {

// A fresh secp256k1 key pair and its canonical address.
struct TestAccount {
  orvochain_crypto::KeyPair keys;
  std::string address;

  [[nodiscard]] static TestAccount generate();
};

// A transfer built with Transaction::new_transfer and signed by `from`.
[[nodiscard]] orvochain_core::Transaction signed_transfer(const TestAccount& from, std::string_view to,
                                                          orvochain_core::u128 amount, std::uint64_t nonce);

// The unsolved block after `latest`: height + 1, linked, merkle root of `txs`,
// the variant for its height, `difficulty`, mined by `miner`.
[[nodiscard]] orvochain_core::Block build_next_block(const orvochain_core::BlockHeader& latest,
                                                     std::vector<orvochain_core::Transaction> txs,
                                                     std::string_view miner, std::uint64_t difficulty = 1);

// Searches nonces from 0 until the header hash has `difficulty` leading zero
// bits and stores hash and nonce. Call again after changing the header.
void solve(orvochain_core::Block& block);

// build_next_block + solve against the chain's latest block and difficulty.
[[nodiscard]] orvochain_core::Block make_next_block(const orvochain_core::Blockchain& chain,
                                                    std::vector<orvochain_core::Transaction> txs,
                                                    std::string_view miner);

// Solved blocks that follow the chain's latest block and each other, one per
// list of transactions, for add_blocks. Their state roots are left empty: the
// chain writes them on acceptance.
[[nodiscard]] std::vector<orvochain_core::Block> make_next_blocks(
    const orvochain_core::Blockchain& chain, std::vector<std::vector<orvochain_core::Transaction>> txs_per_block,
    std::string_view miner);

// Mines `count` empty blocks rewarding `miner` and adds them; asserts success.
void mine_empty_blocks(orvochain_core::Blockchain& chain, std::string_view miner, int count);

}  // namespace orvo_test
