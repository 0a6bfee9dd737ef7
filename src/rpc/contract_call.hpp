// The contract-call interpreter behind orvo_callContract: seven built-in
// operations on a contract's storage and balance. No contract code runs.
//
//   params: [contract address text, method name, parameter text, value]
//   get key | set key,value | mint amount | mint id,metadata | transfer to,amount
//   batchMint start,amount,metadata | buyTickets count | drawWinner
//
// The contract address is used byte for byte as sent (no normalisation), so
// another spelling of an address names another store. The parameter text is
// split at every comma and each item trimmed of Unicode white space.
//
// Differences that make the operations safe to expose:
// - Only local callers without an Origin header are served (write_access.hpp).
// - A changing operation persists the state before it answers success; a failed
//   write is undone and answered as a failure.
// - NFT records are written as escaped JSON, so no item makes a record unreadable.
// - `transfer` spends only a contract account's balance, never a plain account's.
// - Counters and supplies are checked: an overflow is a failure, never a wrap;
//   `batchMint` takes 1 to 10,000 ids per call within the 32-bit id range.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/chain.hpp"
#include "rpc/method_table.hpp"

namespace orvochain_fullnode_wallet::rpc {

inline constexpr std::uint32_t kMaxBatchMint = 10'000;

void register_contract_call_method(MethodTable& table);

// The orvo_callContract handler: null when `params` is not an array; otherwise
// takes the chain store's lock once and runs handle_call_contract.
[[nodiscard]] Json call_contract(const RpcCall& call);

// Runs one call against a chain store the caller has locked. Returns the result
// object (failures included); never throws.
[[nodiscard]] Json handle_call_contract(orvochain_core::Blockchain& chain, const Json::array_t& params);

// The parameter text's items: split at every comma, each trimmed; an empty text has none.
[[nodiscard]] std::vector<std::string> split_call_items(std::string_view text);

}  // namespace orvochain_fullnode_wallet::rpc
