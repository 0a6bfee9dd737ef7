// The node's lock hands itself to waiters in the order in which they asked:
// a thread that releases it and asks again at once (the node-start task, say)
// must not overtake a window job already waiting.
#include "platform/mutex.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

using orvo_platform::FairLock;

// Waits (bounded) until `count` threads are queued in lock().
void wait_for_waiters(const FairLock& lock, std::uint64_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (lock.waiting() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(lock.waiting(), count);
}

TEST(FairLock, ServesWaitersInTheOrderTheyAskedAndTheReleaserLast) {
  FairLock lock;
  std::vector<int> order;  // guarded by lock
  lock.lock();
  std::vector<std::jthread> waiters;
  for (int i = 0; i < 5; ++i) {
    waiters.emplace_back([&, i] {
      lock.lock();
      order.push_back(i);
      lock.unlock();
    });
    wait_for_waiters(lock, i + 1);
  }
  EXPECT_FALSE(lock.try_lock());
  lock.unlock();
  lock.lock();  // asks again at once: goes behind the five
  order.push_back(-1);
  lock.unlock();
  waiters.clear();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, -1}));
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
