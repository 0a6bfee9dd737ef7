// The index of confirmed transactions and the confirmation figures derived from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/block.hpp"
#include "core/transaction.hpp"

namespace orvochain_core {

// Transaction id text -> a copy of the transaction with status Confirmed and
// confirmed_at_height set to its block's height.
using TransactionIndex = std::unordered_map<std::string, Transaction>;

struct TransactionConfirmation {
  std::optional<std::uint64_t> block_height;  // the indexed copy's confirmed_at_height
  std::optional<std::string> block_hash;      // always absent
  std::uint64_t confirmations = 0;
  std::uint64_t required_confirmations = 0;
  bool is_final = false;
  TransactionStatus status = TransactionStatus::Confirmed;

  friend bool operator==(const TransactionConfirmation&, const TransactionConfirmation&) = default;
};

// Transfers: below 1 ORVO 1, below 100 ORVO 3, else 6; contract calls 6; every other type 12.
[[nodiscard]] std::uint64_t required_confirmations(const Transaction& tx);

// Confirmation of an indexed copy in a chain of `block_count` blocks: a
// transaction of the latest block has 1; a missing or future height gives 0.
[[nodiscard]] TransactionConfirmation confirmation_of(const Transaction& indexed, std::uint64_t block_count);

// Adds a confirmed copy of each of the block's transactions.
void index_block_transactions(TransactionIndex& index, const Block& block);

}  // namespace orvochain_core
