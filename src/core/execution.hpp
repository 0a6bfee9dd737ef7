// What one transaction does to the state. Block acceptance and the state
// rebuild apply it in the same way; the caller holds the chain store's lock.
#pragma once

#include "core/error.hpp"
#include "core/state.hpp"
#include "core/transaction.hpp"

namespace orvochain_core {

// Transfer: State::transfer of from, to, amount (InvalidTransaction "No
// recipient" without `to`). Every other type only raises the sender's nonce
// (InvalidTransaction "Account not found" without an account). Fees, gas and
// the transaction's own nonce play no part. Addresses are used as the
// transaction holds them. A failure leaves the state as it was.
[[nodiscard]] ChainResult<void> execute_transaction(State& state, const Transaction& tx);

}  // namespace orvochain_core
