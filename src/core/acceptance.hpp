// The checks a block must pass before its transactions run. Every block is
// checked in full, whoever sent it, and the cheap checks run before the costly
// ones, so a forged block is refused before any memory-hard hash is computed:
//
//   1. previous hash equals the latest block's hash (logged as it is compared)
//   2. height is the latest height + 1
//   3. header difficulty is at least the chain difficulty
//   4. hash_algorithm is the variant for the height
//   5. the claimed hash is 64 hex digits with at least `difficulty` leading zero bits
//   6. the miner is a canonical address
//   7. the merkle root matches the transactions
//   8. each transaction: id equals its recomputed id, appears once in the block
//      and in no earlier block, and its addresses are canonical
//   9. each transaction's signature recovers its sender
//  10. the recomputed header hash equals the claimed hash
//
// The first failing check decides the error. None of them touches the state.
// Ids and signatures of a block with a few transactions or more are computed
// on all cores (platform/parallel_for.hpp); their verdicts are read in the
// order above, so the error is the same as if they ran one after another.
#pragma once

#include <cstdint>

#include "core/block.hpp"
#include "core/chain_index.hpp"
#include "core/error.hpp"

namespace orvochain_core {

// `confirmed` holds the transactions already in the chain; `staged`, when
// given, those of blocks accepted before this one in the same run, which are
// refused as replays in the same way.
[[nodiscard]] ChainResult<void> check_block(const Block& block, const BlockHeader& latest,
                                            std::uint64_t chain_difficulty, const TransactionIndex& confirmed,
                                            const TransactionIndex* staged = nullptr);

// True when the text is "0x" followed by 40 lowercase hex digits.
[[nodiscard]] bool is_canonical_address(std::string_view text);

}  // namespace orvochain_core
