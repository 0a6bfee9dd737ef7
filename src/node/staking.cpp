// BlockchainNode::register_pos_validator and unregister_pos_validator: the
// validator registry of the consensus object, changed under its lock. Moves no
// funds and does not touch mining. Lines go to standard output.
#include "node/blockchain_node.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::blockchain_node {

NodeResult<void> BlockchainNode::register_pos_validator(const orvochain_crypto::Address& address,
                                                        orvochain_core::u128 stake) {
  orvo_log::println("🏦 Registering PoS validator: {} with stake: {} ORVO", address.text(),
                    orvochain_core::to_decimal(stake / orvochain_core::kUnitsPerOrvo));
  auto consensus = consensus_->lock();
  if (auto r = consensus->pos.register_validator(address, stake); !r) {
    const std::string text = r.error().message();
    orvo_log::println("❌ Failed to register PoS validator: {}", text);
    return node_error(text);
  }
  orvo_log::println("✅ PoS validator {} registered successfully", address.text());
  orvo_log::println("⚡ Validator will participate in block finalization");
  return {};
}

NodeResult<void> BlockchainNode::unregister_pos_validator(const orvochain_crypto::Address& address) {
  orvo_log::println("🏦 Unregistering PoS validator: {}", address.text());
  auto consensus = consensus_->lock();
  if (auto r = consensus->pos.unregister_validator(address); !r) {
    const std::string text = r.error().message();
    orvo_log::println("❌ Failed to unregister PoS validator: {}", text);
    return node_error(text);
  }
  orvo_log::println("✅ PoS validator {} unregistered successfully", address.text());
  return {};
}

}  // namespace orvochain_fullnode_wallet::blockchain_node
