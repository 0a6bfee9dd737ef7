#include "platform/parallel_for.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Every index exactly once, whoever runs it: a job alone, jobs started from
// several threads at once (all but one run on their callers), and a job
// started from inside another one's body.
TEST(ParallelFor, RunsEveryIndexOnceUnderConcurrentAndNestedCalls) {
  auto run_job = [](std::size_t count) {
    std::vector<std::atomic<int>> hits(count);
    orvo_platform::parallel_for(count, 2, [&](std::size_t i) {
      if (i % 97 == 0) {
        std::atomic<int> inner{0};
        orvo_platform::parallel_for(5, 2, [&](std::size_t) { inner.fetch_add(1); });
        EXPECT_EQ(inner.load(), 5);
      }
      hits[i].fetch_add(1);
    });
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
  };
  run_job(0);
  run_job(1);
  run_job(1000);

  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int k = 0; k < 20; ++k) run_job(300);
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_GE(orvo_platform::parallel_threads(), 1u);
}

}  // namespace
