/*
 * Pending transactions are kept keyed by hash, with an ordered fee index holding the same ids and
 * running totals of size and fees, all under one mutex. add_transaction validates and inserts into
 * both maps, and remove_transaction takes an id out of both. get_pending_transactions walks the
 * fee index to fill a block within a byte budget. Public methods lock, then call the _locked
 * helpers, which assume the lock is held.
 */
#include "node/mempool.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "core/encoding.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::mempool {
namespace {

constexpr const char* kTarget = "orvochain_fullnode_wallet::mempool";
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t system_now() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);  // a clock before 1970 counts as 0
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > kU64Max - a ? kU64Max : a + b; }
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return b > a ? 0 : a - b; }

}  // namespace

// Fee per 1000 encoded bytes, truncated: fee 500 at size 250 gives 2000, fee 1 at size 3 gives
// 333, and size 0 gives 0.
std::uint64_t fee_rate(std::uint64_t fee, std::uint64_t size) {
  if (size == 0) return 0;
  const double rate = static_cast<double>(fee) / static_cast<double>(size) * 1000.0;
  if (!(rate > 0.0)) return 0;  // also NaN
  // 2^64 as a double; anything at or above it saturates.
  if (rate >= 18446744073709551616.0) return kU64Max;
  return static_cast<std::uint64_t>(rate);
}

FeeIndexKey fee_index_key(const MempoolEntry& entry) {
  // Subtracting from the maximum turns ascending order into highest rate first; equal rates fall
  // back to received_at, earliest first.
  return {kU64Max - fee_rate(entry.fee, entry.size), entry.received_at};
}

Mempool::Mempool() : clock_(system_now) {}
// An empty clock falls back to the system clock, so clock_ is always callable.
Mempool::Mempool(Clock clock) : clock_(clock ? std::move(clock) : Clock(system_now)) {}

bool Mempool::validate_transaction(const orvochain_core::Transaction& transaction) const {
  // The size is encoded before locking; only the checks run under the lock.
  const std::uint64_t size = orvochain_core::encoded_size(transaction);
  std::lock_guard lock(mutex_);
  return validate_locked(transaction, size);
}

bool Mempool::validate_locked(const orvochain_core::Transaction& tx, std::uint64_t size) const {
  if (tx.to && *tx.to == tx.from) {
    orvo_log::warn(kTarget, "Self-transaction not allowed");
    return false;
  }
  if (tx.amount == 0) {
    orvo_log::warn(kTarget, "Zero amount transaction");
    return false;
  }
  // A linear scan over every pooled transaction, so each add costs time in proportion to the
  // pool's size.
  if (holds_nonce_locked(tx.from, tx.nonce)) {
    orvo_log::warn(kTarget, "Transaction with same nonce already in mempool");
    return false;
  }
  // Mining would offer it forever and never fit it into a block.
  if (size == 0 || size > kBlockSizeBudget) {
    orvo_log::warn(kTarget, "Transaction size {} bytes does not fit the block budget of {} bytes", size,
                   kBlockSizeBudget);
    return false;
  }
  return true;
}

bool Mempool::add_transaction(orvochain_core::Transaction transaction, std::uint64_t fee) {
  // Hash, size and time are taken before the lock; received_at fixes the entry's place among equal
  // rates.
  const std::string id = transaction.hash();
  MempoolEntry entry;
  entry.size = orvochain_core::encoded_size(transaction);
  entry.fee = fee;
  entry.received_at = clock_();

  std::lock_guard lock(mutex_);
  // A duplicate id is refused before validation, which would otherwise report it as a repeated
  // nonce.
  if (transactions_.contains(id)) {
    orvo_log::warn(kTarget, "Transaction {} already in mempool", id);
    return false;
  }
  if (!validate_locked(transaction, entry.size)) {
    orvo_log::error(kTarget, "Invalid transaction: {}", id);
    return false;
  }
  entry.transaction = std::move(transaction);
  const FeeIndexKey key = fee_index_key(entry);
  const std::uint64_t size = entry.size;
  transactions_.emplace(id, std::move(entry));
  orvo_log::info(kTarget, "📋 Added transaction {} to mempool (total transactions: {})", id, transactions_.size());
  // The index key is computed before the entry moves into the map, and remove_transaction
  // recomputes the same key from the stored fields to find it again.
  fee_index_.emplace(key, id);
  orvo_log::info(kTarget, "📋 Added transaction {} to fee-sorted index (total fee-sorted: {})", id, fee_index_.size());
  total_size_ = saturating_add(total_size_, size);
  total_fees_ = saturating_add(total_fees_, fee);
  orvo_log::info(kTarget, "📥 Added transaction to mempool: {} (fee: {} ORVO, size: {} bytes)", id, fee, size);
  return true;
}

std::vector<orvochain_core::Transaction> Mempool::get_pending_transactions(std::uint64_t byte_budget) const {
  std::lock_guard lock(mutex_);
  orvo_log::info(kTarget, "📋 Mempool stats: {} total transactions, {} fee-sorted entries", transactions_.size(),
                 fee_index_.size());
  std::vector<orvochain_core::Transaction> selected;
  std::uint64_t total = 0;
  // Greedy in fee order: selection stops at the first transaction that does not fit, so smaller
  // ones after it are not tried. A budget of 1000 with sizes 600, 500, 300 takes only the first.
  for (const auto& [key, id] : fee_index_) {
    auto it = transactions_.find(id);
    if (it == transactions_.end()) {
      orvo_log::warn(kTarget, "📋 Transaction {} found in fee_sorted but not in tx_pool", id);
      continue;
    }
    const std::uint64_t size = it->second.size;
    if (size > byte_budget - total) {  // total never exceeds the budget, so no overflow
      orvo_log::info(kTarget, "📋 Block size limit reached, stopping transaction selection");
      break;
    }
    selected.push_back(it->second.transaction);
    total += size;
    orvo_log::info(kTarget, "📋 Adding transaction {} to block (size: {} bytes)", id, size);
  }
  orvo_log::info(kTarget, "📋 Selected {} transactions for block (total size: {} bytes)", selected.size(), total);
  return selected;
}

std::vector<MempoolEntry> Mempool::first_entries(std::size_t limit) const {
  std::lock_guard lock(mutex_);
  std::vector<MempoolEntry> out;
  out.reserve(std::min(limit, fee_index_.size()));
  for (const auto& [key, id] : fee_index_) {
    // Entries are copied in fee order; ids missing from transactions_ are skipped and do not count
    // toward limit.
    if (out.size() >= limit) break;
    if (auto it = transactions_.find(id); it != transactions_.end()) out.push_back(it->second);
  }
  return out;
}

bool Mempool::contains(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return transactions_.contains(std::string(id));
}

bool Mempool::holds_nonce(std::string_view from, std::uint64_t nonce) const {
  std::lock_guard lock(mutex_);
  return holds_nonce_locked(from, nonce);
}

bool Mempool::holds_nonce_locked(std::string_view from, std::uint64_t nonce) const {
  return std::ranges::any_of(transactions_, [&](const auto& pooled) {
    return pooled.second.transaction.from == from && pooled.second.transaction.nonce == nonce;
  });
}

void Mempool::remove_transaction(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = transactions_.find(std::string(id));
  if (it == transactions_.end()) {
    orvo_log::warn(kTarget, "Transaction {} not found in mempool", id);
    return;
  }
  // The entry is moved out before erase, since its fee, size and received_at rebuild the key to
  // erase.
  const MempoolEntry entry = std::move(it->second);
  transactions_.erase(it);
  // Only this transaction's own index entry: others may share its key.
  auto [first, last] = fee_index_.equal_range(fee_index_key(entry));
  for (auto i = first; i != last; ++i) {
    if (i->second == id) {
      fee_index_.erase(i);
      break;
    }
  }
  // Saturating subtraction keeps the totals from going below 0.
  total_size_ = saturating_sub(total_size_, entry.size);
  total_fees_ = saturating_sub(total_fees_, entry.fee);
  orvo_log::info(kTarget, "📤 Removed transaction from mempool: {}", id);
}

std::tuple<std::size_t, std::uint64_t, std::uint64_t> Mempool::get_mempool_stats() const {
  std::lock_guard lock(mutex_);
  return {transactions_.size(), total_size_, total_fees_};
}

}  // namespace orvochain_fullnode_wallet::mempool
