#include "node/detail/fetch_ahead.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "core/block_memory.hpp"
#include "core/memory_size.hpp"

namespace orvochain_fullnode_wallet::pull_sync::detail {

namespace {

constexpr const char* kNoThread = "Could not start a thread to fetch blocks";
constexpr const char* kNoMemory = "Out of memory while fetching blocks";

std::size_t add_capped(std::size_t a, std::size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

}  // namespace

std::size_t outcome_bytes(const Fetched& outcome) {
  using orvochain_core::heap_bytes_of;
  std::size_t n = heap_bytes_of(outcome.lines);
  for (const auto& line : outcome.lines) n += heap_bytes_of(line.text);
  if (!outcome.block) return n + heap_bytes_of(outcome.block.error().message);
  if (*outcome.block) n += orvochain_core::block_memory_bytes(**outcome.block);
  return n;
}

FetchAhead::FetchAhead(Fetch fetch, std::uint64_t first, std::uint64_t last, FetchLimits limits,
                       SharedFetchBudget budget, std::stop_token stop, StartThread start_thread)
    : fetch_(std::move(fetch)),
      limits_(limits),
      budget_(budget ? std::move(budget) : std::make_shared<FetchBudget>(SIZE_MAX)),
      requested_last_(last),
      // The requests run on the workers, outside the caller's cancel scope: it is carried over.
      stop_(std::move(stop)),
      next_fetch_(first),
      next_take_(first),
      last_(last) {
  const std::uint64_t heights = last >= first ? last - first + 1 : 0;
  start_workers(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(1, limits_.threads), heights)),
                start_thread);
}

FetchAhead::~FetchAhead() {
  stop_.request_stop();
  for (auto& t : workers_) t.join();
  std::lock_guard lock(budget_->mutex_);
  budget_->release(held_bytes_);
  // Left only when a worker's bookkeeping failed between its request and its return.
  budget_->settle(reserved_bytes_, 0);
  set_large_waiter(false);
  budget_->changed();
}

// A thread that cannot be started (std::system_error) or memory that runs out
// here ends this fetching, not the process: take() reports it.
void FetchAhead::start_workers(std::size_t count, const StartThread& start_thread) {
  try {
    {
      std::lock_guard lock(budget_->mutex_);
      slots_.resize(count);
    }
    workers_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      workers_.push_back(start_thread ? start_thread([this, i] { work(i); }) : std::thread([this, i] { work(i); }));
    }
  } catch (const std::system_error&) {
    fail(kNoThread);
  } catch (...) {
    fail(kNoMemory);
  }
}

void FetchAhead::fail(const char* reason) noexcept {
  std::lock_guard lock(budget_->mutex_);
  if (failure_ == nullptr) failure_ = reason;
  budget_->changed();
}

void FetchAhead::set_large_waiter(bool waiting) {
  if (waiting == large_waiter_) return;
  large_waiter_ = waiting;
  if (waiting) {
    budget_->add_large_waiter();
  } else {
    budget_->remove_large_waiter();
    budget_->changed();  // smaller requests held back for it may go now
  }
}

std::optional<FetchAhead::Ask> FetchAhead::next_ask() const {
  const std::size_t cap = limits_.reply_cap;
  const auto whole_cap = [&](std::uint64_t height) {
    return Ask{height, cap, add_capped(cap, limits_.request_overhead), true};
  };
  // A cut height first: the consumer needs it before anything fetched past it.
  if (!cut_.empty()) return whole_cap(*cut_.begin());
  if (next_fetch_ > last_ || next_fetch_ >= next_take_ + std::max<std::size_t>(1, limits_.window)) return std::nullopt;
  if (!sized_) {
    // The first reply's size is the first estimate: it comes alone.
    if (in_flight_ > 0) return std::nullopt;
    if (limits_.first_reply >= cap) return whole_cap(next_fetch_);
    return Ask{next_fetch_, limits_.first_reply, add_capped(limits_.first_reply, limits_.request_overhead), false};
  }
  const std::size_t estimate = std::min(cap, add_capped(largest_reply_, largest_reply_ / 8));
  return Ask{next_fetch_, estimate, add_capped(estimate, limits_.request_overhead), false};
}

void FetchAhead::dispatch(const Ask& ask, Slot& slot) {
  if (!cut_.empty() && ask.height == *cut_.begin()) {
    cut_.erase(cut_.begin());
  } else {
    ++next_fetch_;
  }
  ++in_flight_;
  reserved_bytes_ += ask.reservation;
  budget_->reserve(ask.reservation);
  slot = Slot{.busy = true, .stale = false, .height = ask.height};
}

void FetchAhead::store(Slot& slot, std::size_t reservation, std::size_t limit, Fetched outcome) {
  --in_flight_;
  reserved_bytes_ -= reservation;
  const bool stale = slot.stale;
  const std::uint64_t height = slot.height;
  slot = Slot{};
  if (stale || height > last_) {
    budget_->settle(reservation, 0);  // not wanted any more
    return;
  }
  if (outcome.cut && limit < limits_.reply_cap) {
    budget_->settle(reservation, 0);
    cut_.insert(height);
    return;
  }
  budget_->settle(reservation, outcome.bytes, outcome.peak);
  held_bytes_ += outcome.bytes;
  sized_ = true;
  largest_reply_ = std::max({largest_reply_, outcome.peak, outcome.bytes});
  const bool ends = outcome.ends_fetching();
  outcomes_.insert_or_assign(height, std::move(outcome));
  if (ends) {
    // The consumer stops here; later heights are not wanted.
    last_ = std::min(last_, height);
    cut_.erase(cut_.upper_bound(last_), cut_.end());
  }
}

// An outcome held past what its request reserved would take the budget past
// its bound: below the cap it is cut (asked for again with the cap reserved),
// at the cap it fails.
Fetched FetchAhead::within_limit(Fetched outcome, std::size_t limit) const {
  if (outcome.bytes <= limit || outcome.cut) return outcome;
  if (limit < limits_.reply_cap) {
    outcome.cut = true;
    return outcome;
  }
  Fetched failed{node_error(fmt::format("block takes {} bytes of memory, more than the {} bytes a reply may take",
                                        outcome.bytes, limit)),
                 {}};
  failed.bytes = outcome_bytes(failed);
  return failed;
}

// Lets go of what was fetched past `height` (stored, and in flight once it
// returns) and fetches it again after `height`; true when bytes were freed.
bool FetchAhead::rewind_to(std::uint64_t height) {
  bool freed = false;
  for (auto it = outcomes_.upper_bound(height); it != outcomes_.end(); it = outcomes_.erase(it)) {
    held_bytes_ -= it->second.bytes;
    budget_->release(it->second.bytes);
    freed = true;
  }
  for (auto& slot : slots_) {
    if (slot.busy && slot.height > height) slot.stale = true;
  }
  cut_.erase(cut_.upper_bound(height), cut_.end());
  next_fetch_ = std::min(next_fetch_, height + 1);
  // An outcome that ended the fetching past `height` is gone with the rest.
  last_ = requested_last_;
  if (freed) budget_->changed();
  return freed;
}

void FetchAhead::work(std::size_t index) noexcept {
  const std::stop_token stop = stop_.token();
  try {
    const orvo_platform::CancelScope cancel(stop);
    std::unique_lock lock(budget_->mutex_);
    Slot& slot = slots_[index];
    for (;;) {
      if (stop.stop_requested() || failure_ != nullptr) break;
      // Nothing left to ask for, and no request in flight whose reply may yet be cut.
      if (next_fetch_ > last_ && cut_.empty() && in_flight_ == 0) break;
      const std::optional<Ask> ask = next_ask();
      if (ask && budget_->fits(ask->reservation, ask->large)) {
        set_large_waiter(false);
        dispatch(*ask, slot);
        lock.unlock();
        Fetched outcome = [&]() -> Fetched {
          try {
            return within_limit(fetch_(ask->height, ask->limit), ask->limit);
          } catch (const std::bad_alloc&) {
            return Fetched{node_error(kNoMemory), {}};
          } catch (const std::exception& e) {
            // A worker thread has no caller to carry an exception to.
            return Fetched{node_error(e.what()), {}};
          }
        }();
        lock.lock();
        store(slot, ask->reservation, ask->limit, std::move(outcome));
        budget_->changed();
        continue;
      }
      set_large_waiter(ask && ask->large);
      // The room a cut height's request waits for may be held by this very
      // fetch, past that height, where the consumer cannot take it.
      if (ask && ask->large && !cut_.empty() && ask->height == *cut_.begin() && rewind_to(ask->height)) continue;
      budget_->wait_for_change(lock, stop);
    }
    set_large_waiter(false);
  } catch (...) {
    // The bookkeeping could not grow (or a failure could not even be described).
    fail(kNoMemory);
  }
}

NodeResult<std::vector<Fetched>> FetchAhead::take(std::uint64_t up_to) {
  std::unique_lock lock(budget_->mutex_);
  // The outcomes of the last take() have been accepted by now.
  held_bytes_ -= taken_bytes_;
  budget_->release(taken_bytes_);
  taken_bytes_ = 0;
  budget_->changed();
  const std::stop_token stop = stop_.token();
  while (failure_ == nullptr && !outcomes_.contains(next_take_) && !stop.stop_requested()) {
    budget_->wait_for_change(lock, stop);
  }
  if (failure_ != nullptr) return node_error(failure_);
  if (!outcomes_.contains(next_take_)) return node_error("Sync stopped");
  try {
    std::size_t count = 0;
    for (auto it = outcomes_.find(next_take_); it != outcomes_.end() && it->first == next_take_ + count &&
                                               next_take_ + count <= up_to;
         ++it) {
      ++count;
    }
    std::vector<Fetched> taken;
    taken.reserve(count);
    for (auto it = outcomes_.find(next_take_); count > 0; --count, it = outcomes_.erase(it), ++next_take_) {
      taken_bytes_ += it->second.bytes;
      taken.push_back(std::move(it->second));
    }
    budget_->changed();  // the window moved on
    return taken;
  } catch (const std::bad_alloc&) {
    failure_ = kNoMemory;
    budget_->changed();
    // Short enough to be kept inside the string itself: no allocation.
    return std::unexpected(NodeError{"Out of memory"});
  }
}

}  // namespace orvochain_fullnode_wallet::pull_sync::detail
