// BlockchainNode::send_transaction: the node's one way in for a new
// transaction. Every line goes to standard output.
#include "node/blockchain_node.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::blockchain_node {
namespace {

std::string debug_recipient(const std::optional<std::string>& to) {
  if (!to) return "None";
  return fmt::format("Some({})", orvochain_crypto::Address::from(*to).debug());
}

}  // namespace

NodeResult<void> BlockchainNode::send_transaction(const orvochain_core::Transaction& transaction) {
  const std::string& id = transaction.id;
  orvo_log::println("🔧 BlockchainNode::send_transaction called");
  orvo_log::println("🔍 Transaction hash: {}", id);
  orvo_log::println("🔍 Transaction from: {}", transaction.from);
  orvo_log::println("🔍 Transaction to: {}", debug_recipient(transaction.to));
  orvo_log::println("🔍 Transaction amount: {}", orvochain_core::to_decimal(transaction.amount));
  orvo_log::println("🔧 Adding transaction to mempool...");

  const bool admitted = mempool_->add_transaction(transaction, 0);
  if (admitted) {
    orvo_log::println("✅ Transaction successfully added to mempool: {}", id);
  } else {
    orvo_log::println("⚠️ Transaction not added to mempool (duplicate or invalid): {}", id);
  }

  {
    auto slot = p2p_network_->lock();
    if (!slot->has_value()) {
      orvo_log::println("ℹ️ No P2P network available for broadcasting");
    } else {
      (*slot)->broadcast_transaction(transaction);
      orvo_log::println("✅ Transaction broadcast to P2P network: {}", id);
    }
  }
  orvo_log::println("✅ Transaction processing completed: {}", id);
  // The caller learns of a refusal: a send that never reaches the pool would
  // otherwise look like it will be mined.
  if (!admitted) return node_error(fmt::format("Transaction not added to mempool (duplicate or invalid): {}", id));
  return {};
}

}  // namespace orvochain_fullnode_wallet::blockchain_node
