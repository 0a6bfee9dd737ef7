// The consensus object: proof-of-work parameters and the validator registry.
// Only the proof-of-work side takes part in producing blocks.
//
// Thread safety: none of its own. The node keeps it behind SharedConsensus and
// every caller holds that lock around each call (the mining loop for the whole
// nonce search). Lock order: node lock -> this lock; the mining thread never
// holds it together with the chain store's lock.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include "consensus/pos.hpp"
#include "consensus/pow.hpp"
#include "consensus/validator.hpp"
#include "core/block.hpp"
#include "core/hash_rules.hpp"
#include "platform/mutex.hpp"

namespace orvochain_consensus {

class HybridConsensus {
 public:
  HybridConsensus() = default;  // difficulty 1, no validators, total stake 0

  // Solves the block's proof of work in place. On failure the message is
  // "Mining failed: " followed by the consensus error's text.
  [[nodiscard]] std::expected<void, std::string> mine_block(orvochain_core::Block& block) const;
  // The same, giving up with false once `keep_going` reads false (the mining
  // loop's stop flag); true when solved.
  [[nodiscard]] std::expected<bool, std::string> mine_block_while(orvochain_core::Block& block,
                                                                  const std::atomic<bool>& keep_going) const;

  ProofOfWork pow;
  ProofOfStake pos;
};

using SharedConsensus = std::shared_ptr<orvo_platform::Mutex<HybridConsensus>>;

}  // namespace orvochain_consensus
