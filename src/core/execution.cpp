/*
 * Applies one transaction to the state, choosing the step by the transaction's type.
 */
#include "core/execution.hpp"

namespace orvochain_core {

ChainResult<void> execute_transaction(State& state, const Transaction& tx) {
  if (tx.tx_type == TransactionType::Transfer) {
    // A transfer without a recipient fails before the state is touched.
    if (!tx.to) return std::unexpected(ChainError::invalid_transaction("No recipient"));
    return state.transfer(tx.from, *tx.to, tx.amount);
  }
  return state.increment_nonce(tx.from);
}

}  // namespace orvochain_core
