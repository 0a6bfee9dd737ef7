// A value that can only be reached while its mutex is held, the shape the design's
// async mutexes take here. Shared handles are std::shared_ptr<Mutex<T>>.
// Mutex<T, FairLock> serves waiters in the order in which they asked.
// A guard may also mark its thread while it holds the lock (GuardMark below).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace orvo_platform {

// A lock that is handed to waiters in the order in which they asked (a ticket
// lock): a thread that releases it and asks again goes behind those already
// waiting. try_lock succeeds only when nobody holds it or waits for it.
class FairLock {
 public:
  void lock() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
  }
  bool try_lock() {
    std::lock_guard lock(mutex_);
    if (serving_ != next_ticket_) return false;
    ++next_ticket_;
    return true;
  }
  void unlock() {
    {
      std::lock_guard lock(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }
  // Threads waiting in lock() now (for diagnostics and tests).
  [[nodiscard]] std::uint64_t waiting() const {
    std::lock_guard lock(mutex_);
    return next_ticket_ - serving_ - (next_ticket_ != serving_ ? 1 : 0);
  }

 private:
  mutable std::mutex mutex_;  // guards the two counters; held only inside these calls
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;  // the ticket the next caller of lock() takes
  std::uint64_t serving_ = 0;      // the ticket that holds the lock (or may take it)
};

// What a guard of Mutex<T> carries besides the lock: nothing, unless the
// guarded type names a mark by specialising this (the chain store marks the
// thread as one where no header hash may be computed, chain.hpp). The mark is
// made once the lock is held, goes before the lock is released, and moves
// with the guard; it must be default-constructible and nothrow-movable.
template <class T>
struct GuardMark {
  struct type {};
};

template <class T, class Lockable = std::mutex>
class Mutex {
 public:
  // Holds the lock for its lifetime; move-only.
  class Guard {
   public:
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }

   private:
    friend class Mutex;
    Guard(std::unique_lock<Lockable> lock, T* value) : lock_(std::move(lock)), value_(value) {}
    std::unique_lock<Lockable> lock_;
    T* value_;
    // Declared after the lock: made once it is held, gone before it is released.
    [[no_unique_address]] typename GuardMark<T>::type mark_;
  };

  template <class... Args>
  explicit Mutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  [[nodiscard]] Guard lock() { return Guard(std::unique_lock(mutex_), &value_); }

  // A non-waiting attempt: empty when another thread holds the lock.
  [[nodiscard]] std::optional<Guard> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return Guard(std::move(lock), &value_);
  }

 private:
  Lockable mutex_;
  T value_;  // guarded by mutex_
};

}  // namespace orvo_platform
