/*
 * Derives confirmation figures for indexed transactions and fills the index with confirmed copies
 * of a block's transactions. confirmation_of counts these copies against the current block count.
 */
#include "core/chain_index.hpp"

namespace orvochain_core {

std::uint64_t required_confirmations(const Transaction& tx) {
  switch (tx.tx_type) {
    case TransactionType::Transfer:
      if (tx.amount < kUnitsPerOrvo) return 1;
      if (tx.amount < 100 * kUnitsPerOrvo) return 3;
      return 6;
    case TransactionType::ContractCall: return 6;
    default: return 12;
  }
}

TransactionConfirmation confirmation_of(const Transaction& indexed, std::uint64_t block_count) {
  TransactionConfirmation c;
  c.block_height = indexed.confirmed_at_height;
  // Height 9 in a chain of 10 blocks gives 10 - 9 = 1 confirmation. A height of 10 or more leaves
  // 0, and so does an empty chain, which keeps block_count - 1 from wrapping.
  if (c.block_height && block_count > 0 && *c.block_height <= block_count - 1) {
    c.confirmations = block_count - *c.block_height;
  }
  c.required_confirmations = required_confirmations(indexed);
  c.is_final = c.confirmations >= c.required_confirmations;
  c.status = indexed.status;
  return c;
}

void index_block_transactions(TransactionIndex& index, const Block& block) {
  for (const auto& tx : block.transactions) {
    Transaction copy = tx;
    copy.status = TransactionStatus::Confirmed;
    copy.confirmed_at_height = block.header.height;
    index.insert_or_assign(copy.id, std::move(copy));
  }
}

}  // namespace orvochain_core
