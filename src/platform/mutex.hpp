// A value that can only be reached while its mutex is held, the shape the design's
// async mutexes take here. Shared handles are std::shared_ptr<Mutex<T>>.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace orvo_platform {

template <class T>
class Mutex {
 public:
  // Holds the lock for its lifetime; move-only.
  class Guard {
   public:
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }

   private:
    friend class Mutex;
    Guard(std::unique_lock<std::mutex> lock, T* value) : lock_(std::move(lock)), value_(value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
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
  std::mutex mutex_;
  T value_;  // guarded by mutex_
};

}  // namespace orvo_platform
