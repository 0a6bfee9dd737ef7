// Proof of work: the nonce search over the header hash. The two rules it
// applies are shared with block acceptance and live in core/hash_rules.hpp.
#pragma once

#include <atomic>
#include <cstdint>

#include "consensus/error.hpp"
#include "core/block.hpp"
#include "core/hash_rules.hpp"

namespace orvochain_consensus {

using orvochain_core::hash_algorithm_for_height;
using orvochain_core::leading_zero_bits;

// Written only at construction; callers hold the consensus lock.
struct ProofOfWork {
  std::uint64_t difficulty = 1;

  // Sets difficulty, the variant for the height and nonce 0, then tries nonces
  // (wrapping at 2^64) until the header hash has `difficulty` leading zero bits.
  // InvalidProofOfWork when a hash is not hex; CryptoError (HashError) when the
  // header hash cannot be computed. The header keeps the last hash and nonce.
  [[nodiscard]] ConsensusResult<void> mine_block(orvochain_core::Block& block) const;
  // The same search, but `keep_going` is read before every attempt: once it
  // reads false the search gives up and returns false (the header is then not
  // solved). True when solved.
  [[nodiscard]] ConsensusResult<bool> mine_block_while(orvochain_core::Block& block,
                                                       const std::atomic<bool>& keep_going) const;
};

}  // namespace orvochain_consensus
