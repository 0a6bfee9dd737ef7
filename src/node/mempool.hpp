// The node's own pool of submitted transactions, which feeds mining: entries by
// transaction id, an index by fee rate (highest first) and second of admission
// (oldest first), and the totals of size and fees. In memory only; no expiry,
// no count limit. Log target "orvochain_fullnode_wallet::mempool".
//
// Admission refuses a transaction larger than the block byte budget, since no
// block could ever take it; the fee total saturates instead of wrapping.
//
// Thread safety: every operation may be called from any thread. One mutex guards
// all parts, so the index and the entries never disagree; it is a leaf lock (no
// other lock is taken while it is held) and is never held across I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/transaction.hpp"

namespace orvochain_fullnode_wallet::mempool {

// Mining selects within this many bytes of compact encoding per block.
inline constexpr std::uint64_t kBlockSizeBudget = 1'000'000;

struct MempoolEntry {
  orvochain_core::Transaction transaction;
  std::uint64_t fee = 0;          // the fee given at admission; the transaction's own fee plays no part
  std::uint64_t received_at = 0;  // UNIX seconds at admission
  std::uint64_t size = 0;         // bytes of the compact binary encoding
};

// (fee / size) * 1000 in double precision, saturated into u64; 0 when size is 0.
[[nodiscard]] std::uint64_t fee_rate(std::uint64_t fee, std::uint64_t size);

// Walking ascending keys gives the highest rate first, then the oldest second.
using FeeIndexKey = std::pair<std::uint64_t, std::uint64_t>;  // (2^64 - 1 - rate, received_at)
[[nodiscard]] FeeIndexKey fee_index_key(const MempoolEntry& entry);

class Mempool {
 public:
  using Clock = std::function<std::uint64_t()>;  // UNIX seconds

  Mempool();
  explicit Mempool(Clock clock);

  // True when admitted; false for a duplicate id or an invalid transaction
  // (each logged). Never fails otherwise.
  bool add_transaction(orvochain_core::Transaction transaction, std::uint64_t fee);
  // The validity checks of admission: not to itself, amount not 0, no pooled
  // transaction with the same sender and nonce, fits a block.
  [[nodiscard]] bool validate_transaction(const orvochain_core::Transaction& transaction) const;
  // Copies in selection order until the next one would pass `byte_budget`
  // (smaller ones after it are not tried). Changes nothing.
  [[nodiscard]] std::vector<orvochain_core::Transaction> get_pending_transactions(std::uint64_t byte_budget) const;
  // Copies of at most `limit` entries in selection order, for display. Changes
  // nothing and logs nothing.
  [[nodiscard]] std::vector<MempoolEntry> first_entries(std::size_t limit) const;
  // Whether the pool holds the transaction with this id.
  [[nodiscard]] bool contains(std::string_view id) const;
  // Whether the pool holds a transaction from `from` with this nonce: one more
  // such transaction would be refused.
  [[nodiscard]] bool holds_nonce(std::string_view from, std::uint64_t nonce) const;
  // Takes the transaction out; an id not pooled only warns.
  void remove_transaction(std::string_view id);
  // (pooled count, total size, total fees).
  [[nodiscard]] std::tuple<std::size_t, std::uint64_t, std::uint64_t> get_mempool_stats() const;

 private:
  [[nodiscard]] bool validate_locked(const orvochain_core::Transaction& transaction, std::uint64_t size) const;
  [[nodiscard]] bool holds_nonce_locked(std::string_view from, std::uint64_t nonce) const;

  Clock clock_;
  mutable std::mutex mutex_;  // leaf lock; guards the four parts below
  std::unordered_map<std::string, MempoolEntry> transactions_;
  std::multimap<FeeIndexKey, std::string> fee_index_;
  std::uint64_t total_size_ = 0;
  std::uint64_t total_fees_ = 0;
};

}  // namespace orvochain_fullnode_wallet::mempool
