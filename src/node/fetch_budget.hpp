// The memory that fetched block replies may take at once, shared by every
// pull in flight (the initial sync, the periodic sync, the window's syncs),
// so that they stay under one bound together.
//
// What it counts: for each request in flight, the most memory its reply may
// take (the limit the request is made with: the reply's text together with
// the JSON document read from it, then the block it becomes) and a fixed
// allowance for the HTTP client's own buffers; for each block received, the
// memory it takes (its record, transactions, strings and byte lists) until it
// has been accepted. A reply never takes more than its request reserved: a
// longer text, a document that would pass the limit while it is built, or a
// block larger than it is dropped. Not counted: while a block is built, its
// document is still there (both within the limit: a block takes less than the
// document it is read from), so the memory taken stays within twice what is
// counted.
//
// A request larger than the whole budget goes only when nothing else is
// counted: then it alone is over the bound.
//
// Thread safety: all members are for any thread. Its lock also guards the
// bookkeeping of every fetch that draws on it (FetchAhead), and is never held
// while a request runs; no other lock is taken while it is held.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace orvochain_fullnode_wallet::pull_sync {

namespace detail {
class FetchAhead;
}

class FetchBudget {
 public:
  explicit FetchBudget(std::size_t capacity_bytes) : capacity_(capacity_bytes) {}
  FetchBudget(const FetchBudget&) = delete;
  FetchBudget& operator=(const FetchBudget&) = delete;

  // Bytes counted for one request made outside a fetch ahead (a pull's single
  // requests: a peer's height, its genesis block), until it ends.
  class Reservation {
   public:
    Reservation(Reservation&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_), peak_(other.peak_) {
      other.budget_ = nullptr;
    }
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();

    // The most its reply took while it was read (its text and document):
    // counted in taken_high_water() as the reservation ends.
    void took(std::size_t peak) { peak_ = peak > peak_ ? peak : peak_; }

   private:
    friend class FetchBudget;
    Reservation(FetchBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    FetchBudget* budget_;
    std::size_t bytes_;
    std::size_t peak_ = 0;
  };

  // Waits until `bytes` fit (as a large request: smaller ones hold back for
  // it), then counts them until the Reservation ends; nullopt when `stop` was
  // requested first. Call it holding no other reservation of this budget.
  [[nodiscard]] std::optional<Reservation> wait_for_room(std::size_t bytes, std::stop_token stop);

  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  // The bytes counted now: reserved for requests in flight and held.
  [[nodiscard]] std::size_t in_use() const;
  // The most bytes counted at once so far, and the most of them held at once
  // (reservations left out): for tests and benchmarks.
  [[nodiscard]] std::size_t high_water() const;
  [[nodiscard]] std::size_t held_high_water() const;
  // The most memory the replies took at once by their own count, as each
  // reply came back (a fetch's, or a single request's that told it): the
  // blocks held, the rooms reserved by the other requests in flight, and that
  // reply at its peak (its text and document, or its document and block).
  // For tests and benchmarks.
  [[nodiscard]] std::size_t taken_high_water() const;

 private:
  friend class detail::FetchAhead;

  // All below with mutex_ held.
  // Whether a reservation of `bytes` may be made now. A `large` one (a reply
  // of unknown size: the client's cap) is let through first: smaller ones
  // hold back while one waits, so that it cannot be starved.
  [[nodiscard]] bool fits(std::size_t bytes, bool large) const;
  void reserve(std::size_t bytes);
  // A reservation ends, and the reply it was for (`held` bytes) is kept;
  // `peak`: the most the reply took while it was read.
  void settle(std::size_t reserved, std::size_t held, std::size_t peak = 0);
  void release(std::size_t held);
  void add_large_waiter();
  void remove_large_waiter();
  // Wakes every thread waiting for a change (of any fetch on this budget).
  void changed();
  // Waits until changed() or a stop request.
  void wait_for_change(std::unique_lock<std::mutex>& lock, std::stop_token stop);

  const std::size_t capacity_;
  mutable std::mutex mutex_;  // guards the fields below and every FetchAhead's bookkeeping
  std::condition_variable_any change_;
  std::uint64_t changes_ = 0;
  std::size_t reserved_ = 0;
  std::size_t held_ = 0;
  std::size_t high_water_ = 0;
  std::size_t held_high_water_ = 0;
  std::size_t taken_high_water_ = 0;
  std::size_t large_waiters_ = 0;  // fetches whose next request waits for a large reservation
};

using SharedFetchBudget = std::shared_ptr<FetchBudget>;

}  // namespace orvochain_fullnode_wallet::pull_sync
