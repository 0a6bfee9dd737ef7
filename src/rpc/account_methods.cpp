/*
 * Answers account and transaction queries by reading the chain store under its lock, with amounts
 * given as decimal texts. Each single-address or single-id method takes its first parameter as a
 * string and answers null without one. The two list methods walk the whole transaction index and
 * keep the entries of one status. Registration marks the three lookups as quick methods and leaves
 * the list methods at the table's default kind.
 */
#include "rpc/account_methods.hpp"

#include <string>

#include "core/amount.hpp"
#include "core/transaction.hpp"

namespace orvochain_fullnode_wallet::rpc {
namespace {

using orvochain_core::Transaction;
using orvochain_core::TransactionStatus;

// A missing height becomes JSON null rather than being left out.
Json optional_height(const std::optional<std::uint64_t>& height) { return height ? Json(*height) : Json(nullptr); }

// Builds one transaction's fields; the confirmation height is added only when asked, and a
// transaction with no recipient shows an empty `to`.
Json transaction_summary(const Transaction& tx, bool with_height) {
  Json summary = Json::object();
  summary["amount"] = orvochain_core::to_decimal(tx.amount);
  if (with_height) summary["confirmed_at_height"] = optional_height(tx.confirmed_at_height);
  summary["fee"] = orvochain_core::to_decimal(tx.fee);
  summary["from"] = tx.from;
  summary["id"] = tx.id;
  summary["nonce"] = tx.nonce;
  summary["timestamp"] = tx.timestamp.to_rfc3339_numeric_offset();
  summary["to"] = tx.to.value_or(std::string());
  return summary;
}

// The index entries with one status, in the index's own order.
Json list_transactions(const RpcCall& call, TransactionStatus wanted) {
  // Only confirmed entries carry a height field; pending lists leave the key out.
  const bool with_height = wanted == TransactionStatus::Confirmed;
  Json list = Json::array();
  // The chain lock is held for the whole walk, so the list reflects one moment of the index.
  auto chain = call.lock_chain();
  for (const auto& [id, tx] : chain->transaction_index()) {
    if (tx.status == wanted) list.push_back(transaction_summary(tx, with_height));
  }
  Json result = Json::object();
  result["transactions"] = std::move(list);
  return result;
}

}  // namespace

Json get_balance(const RpcCall& call) {
  // When string_param gives no string, the answer is null rather than an error.
  const std::string* address = call.string_param(0);
  if (address == nullptr) return nullptr;
  Json result = Json::object();
  auto chain = call.lock_chain();
  // The balance is looked up under the text as sent; only the contract test normalises.
  result["balance"] = orvochain_core::to_decimal(chain->state().get_balance(*address));
  result["is_contract"] = chain->is_contract_address(*address);
  return result;
}

Json get_transaction_count(const RpcCall& call) {
  const std::string* address = call.string_param(0);
  if (address == nullptr) return nullptr;
  Json result = Json::object();
  auto chain = call.lock_chain();
  result["transaction_count"] = chain->get_nonce(*address);
  return result;
}

Json get_transaction_confirmation(const RpcCall& call) {
  const std::string* id = call.string_param(0);
  if (id == nullptr) return nullptr;
  auto chain = call.lock_chain();
  auto confirmation = chain->get_transaction_confirmation(*id);
  // An id the chain gives no confirmation for answers null, as a missing parameter does.
  if (!confirmation) return nullptr;
  Json result = Json::object();
  // Hash and height are null whenever the confirmation carries none.
  result["block_hash"] = confirmation->block_hash ? Json(*confirmation->block_hash) : Json(nullptr);
  result["block_height"] = optional_height(confirmation->block_height);
  result["confirmations"] = confirmation->confirmations;
  result["is_final"] = confirmation->is_final;
  result["required_confirmations"] = confirmation->required_confirmations;
  result["status"] = std::string(orvochain_core::to_string(confirmation->status));
  return result;
}

Json get_pending_transactions(const RpcCall& call) { return list_transactions(call, TransactionStatus::Pending); }

Json get_confirmed_transactions(const RpcCall& call) { return list_transactions(call, TransactionStatus::Confirmed); }

void register_account_methods(MethodTable& table) {
  table.add("orvo_getBalance", get_balance, MethodKind::quick);
  table.add("orvo_getTransactionCount", get_transaction_count, MethodKind::quick);
  table.add("orvo_getTransactionConfirmation", get_transaction_confirmation, MethodKind::quick);
  // The two list methods keep the table's default kind, as they walk the whole index.
  table.add("orvo_getPendingTransactions", get_pending_transactions);
  table.add("orvo_getConfirmedTransactions", get_confirmed_transactions);
}

}  // namespace orvochain_fullnode_wallet::rpc
