/*
 * Counts reserved and held bytes against one capacity under a single mutex, waking waiters through
 * a change counter whenever counts move. Single requests take a Reservation through wait_for_room
 * and return it when it is destroyed. FetchAhead calls the private reserve, settle, release and
 * wait members directly, with the mutex held.
 */
#include "node/fetch_budget.hpp"

#include <algorithm>

namespace orvochain_fullnode_wallet::pull_sync {

std::size_t FetchBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return reserved_ + held_;
}

std::size_t FetchBudget::high_water() const {
  std::lock_guard lock(mutex_);
  return high_water_;
}

std::size_t FetchBudget::held_high_water() const {
  std::lock_guard lock(mutex_);
  return held_high_water_;
}

std::size_t FetchBudget::taken_high_water() const {
  std::lock_guard lock(mutex_);
  return taken_high_water_;
}

FetchBudget::Reservation::~Reservation() {
  if (budget_ == nullptr) return;
  std::lock_guard lock(budget_->mutex_);
  // With held 0, the whole reservation is returned and nothing is kept; the peak from took() only
  // raises taken_high_water.
  budget_->settle(bytes_, 0, peak_);
  budget_->changed();
}

std::optional<FetchBudget::Reservation> FetchBudget::wait_for_room(std::size_t bytes, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (!fits(bytes, true)) {
    add_large_waiter();
    change_.wait(lock, stop, [&] { return fits(bytes, true); });
    remove_large_waiter();
    changed();  // smaller requests held back for this one may go now
  }
  if (!fits(bytes, true)) return std::nullopt;  // stopped while waiting
  reserve(bytes);
  return Reservation(this, bytes);
}

bool FetchBudget::fits(std::size_t bytes, bool large) const {
  if (!large && large_waiters_ > 0) return false;
  const std::size_t used = reserved_ + held_;
  // used == 0 lets an oversized request through alone, and the used <= capacity_ test keeps the
  // subtraction from wrapping while one is in. With capacity 100, used 10 and bytes 95 fails,
  // because 95 > 90.
  return used == 0 || (used <= capacity_ && bytes <= capacity_ - used);
}

void FetchBudget::reserve(std::size_t bytes) {
  reserved_ += bytes;
  high_water_ = std::max(high_water_, reserved_ + held_);
}

void FetchBudget::settle(std::size_t reserved, std::size_t held, std::size_t peak) {
  reserved_ -= reserved;
  // Measured after this reservation leaves and before its reply joins held_, so the reply counts
  // once, at its peak.
  taken_high_water_ = std::max(taken_high_water_, reserved_ + held_ + peak);
  held_ += held;
  high_water_ = std::max(high_water_, reserved_ + held_);
  held_high_water_ = std::max(held_high_water_, held_);
  taken_high_water_ = std::max(taken_high_water_, reserved_ + held_);
}

void FetchBudget::release(std::size_t held) { held_ -= held; }

void FetchBudget::add_large_waiter() { ++large_waiters_; }

void FetchBudget::remove_large_waiter() { --large_waiters_; }

void FetchBudget::changed() {
  ++changes_;
  change_.notify_all();
}

void FetchBudget::wait_for_change(std::unique_lock<std::mutex>& lock, std::stop_token stop) {
  // Any changed() after this snapshot ends the wait; a spurious wake sees the same count and waits
  // again.
  const std::uint64_t seen = changes_;
  change_.wait(lock, stop, [&] { return changes_ != seen; });
}

}  // namespace orvochain_fullnode_wallet::pull_sync
