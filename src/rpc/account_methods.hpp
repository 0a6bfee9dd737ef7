// Account and transaction queries: orvo_getBalance, orvo_getTransactionCount,
// orvo_getTransactionConfirmation, orvo_getPendingTransactions,
// orvo_getConfirmedTransactions. Amounts are decimal texts here.
#pragma once

#include "rpc/method_table.hpp"

namespace orvochain_fullnode_wallet::rpc {

void register_account_methods(MethodTable& table);

[[nodiscard]] Json get_balance(const RpcCall& call);
[[nodiscard]] Json get_transaction_count(const RpcCall& call);
[[nodiscard]] Json get_transaction_confirmation(const RpcCall& call);
[[nodiscard]] Json get_pending_transactions(const RpcCall& call);
[[nodiscard]] Json get_confirmed_transactions(const RpcCall& call);

}  // namespace orvochain_fullnode_wallet::rpc
