/*
 * Runs the mining side of HybridConsensus by delegating to its ProofOfWork and turning any
 * ConsensusError into a string with a prefix.
 */
#include "consensus/hybrid.hpp"

#include "platform/log.hpp"

namespace orvochain_consensus {

std::expected<void, std::string> HybridConsensus::mine_block(orvochain_core::Block& block) const {
  // This flag never turns false, so the search runs until solved or failed; it is static so the
  // reference outlives the call.
  static const std::atomic<bool> always{true};
  auto r = mine_block_while(block, always);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<bool, std::string> HybridConsensus::mine_block_while(orvochain_core::Block& block,
                                                                   const std::atomic<bool>& keep_going) const {
  orvo_log::info("orvochain_consensus::hybrid", "Phase 1: Mining block {} with PoW", block.header.height);
  auto r = pow.mine_block_while(block, keep_going);
  if (!r) return std::unexpected("Mining failed: " + r.error().message());
  return *r;
}

}  // namespace orvochain_consensus
