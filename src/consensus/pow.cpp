/*
 * Searches nonces for a header hash with at least `difficulty` leading zero bits, writing the
 * difficulty, algorithm, nonce and hash into the block header as it goes. mine_block runs the same
 * search with a stop flag that never clears.
 */
#include "consensus/pow.hpp"

#include "platform/log.hpp"

namespace orvochain_consensus {

namespace {
constexpr std::string_view kTarget = "orvochain_consensus::pow";
}

ConsensusResult<void> ProofOfWork::mine_block(orvochain_core::Block& block) const {
  static const std::atomic<bool> always{true};
  auto r = mine_block_while(block, always);
  if (!r) return std::unexpected(r.error());
  return {};
}

ConsensusResult<bool> ProofOfWork::mine_block_while(orvochain_core::Block& block,
                                                    const std::atomic<bool>& keep_going) const {
  auto& header = block.header;
  const auto algorithm = hash_algorithm_for_height(header.height);
  orvo_log::info(kTarget, "Mining block {} with {} (difficulty: {})", header.height,
                 orvochain_crypto::to_string(algorithm), difficulty);
  header.difficulty = difficulty;
  header.hash_algorithm = algorithm;
  header.nonce = 0;
  for (;;) {
    // A relaxed load is enough, since only the flag's own value matters; it is read before each
    // hash, so a stop takes effect within one attempt.
    if (!keep_going.load(std::memory_order_relaxed)) return false;
    auto hash = orvochain_core::Block::calculate_header_hash(header);
    if (!hash) return std::unexpected(ConsensusError(hash.error()));
    header.hash = std::move(*hash);
    const auto bits = leading_zero_bits(header.hash);
    if (!bits) return std::unexpected(ConsensusError::invalid_proof_of_work());
    // For example, difficulty 8 needs a hash that starts with two hex zero digits.
    if (*bits >= difficulty) {
      orvo_log::info(kTarget, "Block {} mined! Hash: {}, Nonce: {}", header.height, header.hash, header.nonce);
      return true;
    }
    ++header.nonce;  // wraps from 2^64 - 1 to 0
    if (header.nonce % 100'000 == 0) orvo_log::info(kTarget, "Mining progress: {} attempts", header.nonce);
  }
}

}  // namespace orvochain_consensus
