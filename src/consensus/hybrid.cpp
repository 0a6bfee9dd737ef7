#include "consensus/hybrid.hpp"

#include "platform/log.hpp"

namespace orvochain_consensus {

std::expected<void, std::string> HybridConsensus::mine_block(orvochain_core::Block& block) const {
  orvo_log::info("orvochain_consensus::hybrid", "Phase 1: Mining block {} with PoW", block.header.height);
  if (auto r = pow.mine_block(block); !r) return std::unexpected("Mining failed: " + r.error().message());
  return {};
}

}  // namespace orvochain_consensus
