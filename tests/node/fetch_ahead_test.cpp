#include "node/detail/fetch_ahead.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

#include "core/failing_allocator.hpp"

namespace orvochain_fullnode_wallet::pull_sync::detail {
namespace {

// A reply that could not be used: enough for the bookkeeping, no block needed.
Fetched unusable(std::uint64_t) { return Fetched{std::optional<orvochain_core::Block>{}, {}, 10}; }

// A worker that cannot be started, or bookkeeping that runs out of memory on
// a worker, ends the fetching with a failure the sync reports; the process
// goes on (without the handling, std::terminate ends the test binary).
TEST(FetchAhead, AWorkerThatCannotStartOrRunsOutOfMemoryFailsTheFetching) {
  struct Case {
    const char* name;
    int threads_that_start;  // -1: all
    bool fail_bookkeeping;
    const char* failure;
  };
  const Case cases[] = {
      {"no thread starts", 0, false, "Could not start a thread to fetch blocks"},
      {"the third thread does not start", 2, false, "Could not start a thread to fetch blocks"},
      {"the bookkeeping runs out of memory", -1, true, "Out of memory while fetching blocks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> started{0};
    StartThread start = [&](std::function<void()> body) {
      if (c.threads_that_start >= 0 && started >= c.threads_that_start) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      ++started;
      return std::thread(std::move(body));
    };
    std::atomic<bool> armed{false};
    auto fetch = [&](std::uint64_t h) {
      // The next allocation (on any thread) is this outcome's place in the bookkeeping.
      if (c.fail_bookkeeping && !armed.exchange(true)) orvo_test::fail_next_allocation();
      return unusable(h);
    };
    FetchLimits limits{.threads = 4, .window = 16};
    NodeResult<std::vector<Fetched>> taken;
    {
      FetchAhead ahead(fetch, 1, 50, limits, {}, start);
      taken = ahead.take(50);
    }
    orvo_test::cancel_allocation_failure();
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message, c.failure);
  }
}

}  // namespace
}  // namespace orvochain_fullnode_wallet::pull_sync::detail
