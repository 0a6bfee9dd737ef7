// BlockchainNode::register_pos_validator and unregister_pos_validator, and the
// lock-free forms they use (staking.hpp). Moves no funds and does not touch
// mining.
#include "node/staking.hpp"

#include "node/blockchain_node.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet {

// Logs the request, then calls the registry under the consensus lock. A refusal is logged and
// returned as a node error carrying the registry's own message text.
NodeResult<void> staking::register_validator(const orvochain_consensus::SharedConsensus& consensus,
                                             const orvochain_crypto::Address& address, orvochain_core::u128 stake) {
  // Integer division by kUnitsPerOrvo logs whole ORVO only. A stake of 2.5 ORVO in base units
  // prints as 2.
  orvo_log::println("🏦 Registering PoS validator: {} with stake: {} ORVO", address.text(),
                    orvochain_core::to_decimal(stake / orvochain_core::kUnitsPerOrvo));
  // The guard lives to the end of the function, so the success lines are also printed while the
  // lock is held.
  auto locked = consensus->lock();
  if (auto r = locked->pos.register_validator(address, stake); !r) {
    const std::string text = r.error().message();
    orvo_log::println("❌ Failed to register PoS validator: {}", text);
    return node_error(text);
  }
  orvo_log::println("✅ PoS validator {} registered successfully", address.text());
  orvo_log::println("⚡ Validator will participate in block finalization");
  return {};
}

NodeResult<void> staking::unregister_validator(const orvochain_consensus::SharedConsensus& consensus,
                                               const orvochain_crypto::Address& address) {
  orvo_log::println("🏦 Unregistering PoS validator: {}", address.text());
  // As in registration, the lock covers the registry call and the log lines after it.
  auto locked = consensus->lock();
  if (auto r = locked->pos.unregister_validator(address); !r) {
    const std::string text = r.error().message();
    orvo_log::println("❌ Failed to unregister PoS validator: {}", text);
    return node_error(text);
  }
  orvo_log::println("✅ PoS validator {} unregistered successfully", address.text());
  return {};
}

namespace blockchain_node {

NodeResult<void> BlockchainNode::register_pos_validator(const orvochain_crypto::Address& address,
                                                        orvochain_core::u128 stake) {
  // Passes on the node's consensus handle; nothing of the node's own is locked here.
  return staking::register_validator(consensus_, address, stake);
}

NodeResult<void> BlockchainNode::unregister_pos_validator(const orvochain_crypto::Address& address) {
  return staking::unregister_validator(consensus_, address);
}

}  // namespace blockchain_node
}  // namespace orvochain_fullnode_wallet
