#include "node/detail/fetch_ahead.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <functional>
#include <system_error>
#include <thread>

#include "core/failing_allocator.hpp"
#include "support/deadline.hpp"

namespace orvochain_fullnode_wallet::pull_sync::detail {
namespace {

// A reply that could not be used: enough for the bookkeeping, no block needed.
Fetched unusable(std::uint64_t) { return Fetched{std::optional<orvochain_core::Block>{}, {}, 10}; }

// A peer's replies as the HTTP client hands them over: a reply longer than the
// request's body limit is cut (below the cap), one longer than the cap fails.
// When `held` is set (before fetching starts), the first request for that
// height is answered only after `others` requests for other heights were:
// meanwhile the consumer can take nothing, and what those brought is all held.
struct SizedReplies {
  std::function<std::size_t(std::uint64_t)> size_of;
  std::size_t cap;
  // False: a reply's size shows only once it has been read (a block that
  // takes more than its text): the fetch hands it over uncut.
  bool cuts_itself = true;
  // Set: what a reply holds once read (its text and document let go, a
  // smaller block kept); its size is then only its peak.
  std::size_t held_bytes = 0;
  std::optional<std::uint64_t> held;
  int others = 0;
  std::atomic<int> cuts{0};
  std::mutex mutex;
  std::condition_variable answered;
  int answered_others = 0;
  bool held_answered = false;

  Fetched operator()(std::uint64_t h, std::size_t body_limit) {
    if (held == h) {
      std::unique_lock lock(mutex);
      if (!held_answered) {
        held_answered = true;
        answered.wait_for(lock, std::chrono::seconds(60), [&] { return answered_others >= others; });
      }
    }
    Fetched reply = answer(h, body_limit);
    if (held && held != h) {
      std::lock_guard lock(mutex);
      ++answered_others;
      answered.notify_all();
    }
    return reply;
  }

  Fetched answer(std::uint64_t h, std::size_t body_limit) {
    const std::size_t size = size_of(h);
    if (size > body_limit && cuts_itself) {
      ++cuts;
      return Fetched{.block = node_error("cut"), .cut = body_limit < cap};
    }
    orvochain_core::Block block;
    block.header.height = h;
    block.header.nonce = body_limit;  // the limit it was fetched with, for take_all to check
    return Fetched{.block = std::optional<orvochain_core::Block>(std::move(block)),
                   .bytes = held_bytes > 0 ? held_bytes : size,
                   .peak = size};
  }
};

// Takes every height up to `last` in order; false when one is missing or out
// of place, or was kept though it takes more than the limit it was fetched
// with (SizedReplies notes that limit in the block's nonce).
bool take_all(FetchAhead& ahead, std::uint64_t first, std::uint64_t last) {
  for (std::uint64_t next = first; next <= last;) {
    auto taken = ahead.take(last);
    if (!taken) return false;
    for (const auto& f : *taken) {
      if (!f.usable() || (*f.block)->header.height != next || f.bytes > (*f.block)->header.nonce) return false;
      ++next;
    }
  }
  return true;
}

constexpr std::size_t kKiB = 1024;
// The client's cap in these fetches, and a budget with room for two replies of it.
constexpr std::size_t kCap = 512 * kKiB;
constexpr std::size_t kBudget = 2 * kCap;

// Whatever the replies' sizes do, the bytes reserved for requests in flight
// plus those held never pass the budget: a reply larger than its request's
// estimate is cut at the limit and fetched again with the cap reserved, and
// every height still arrives, in order. Before, the estimate was no limit: 8
// requests sized after a 1 KiB reply each took a whole large reply.
TEST(FetchAhead, RepliesInFlightAndHeldStayWithinTheBudgetWhateverTheirSizes) {
  constexpr std::uint64_t kLast = 300;
  struct Case {
    const char* name;
    std::function<std::size_t(std::uint64_t)> size_of;
    bool cut;  // some reply outgrows its estimate
    // Block 2 comes after four requests for later heights: four large replies
    // would be more than the budget.
    bool hold_second = false;
    bool cuts_itself = true;
  };
  const Case cases[] = {
      {"small first reply then large ones", [](std::uint64_t h) { return h == 1 ? kKiB : 300 * kKiB; }, true, true},
      {"replies growing faster than the estimate",
       [](std::uint64_t h) { return std::min<std::size_t>(kCap, kKiB << std::min<std::uint64_t>(h / 4, 20)); }, true},
      {"one large reply among small ones", [](std::uint64_t h) { return h == 150 ? kCap : 2 * kKiB; }, true},
      {"replies of the cap", [](std::uint64_t) { return kCap; }, false},
      // Held at their size, they would be more than their requests reserved.
      {"replies that outgrow their limit once read", [](std::uint64_t h) { return h == 1 ? kKiB : 300 * kKiB; },
       false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto budget = std::make_shared<FetchBudget>(kBudget);
    SizedReplies replies{c.size_of, kCap, c.cuts_itself};
    if (c.hold_second) {
      replies.held = 2;
      replies.others = 4;
    }
    const orvo_test::Deadline deadline;
    {
      FetchAhead ahead(std::ref(replies), 1, kLast,
                       {.threads = 8, .window = 128, .reply_cap = kCap, .request_overhead = 4 * kKiB}, budget,
                       deadline.token());
      EXPECT_TRUE(take_all(ahead, 1, kLast));
    }
    EXPECT_FALSE(deadline.passed()) << "the fetch did not end within the deadline";
    EXPECT_LE(budget->high_water(), kBudget);
    EXPECT_EQ(replies.cuts > 0, c.cut);
    EXPECT_EQ(budget->in_use(), 0u) << "a finished fetch gives its bytes back";
  }
}

// A reply whose text and document are let go once read, leaving a small
// block: the requests after it are sized after what it took at its peak, so
// none of them is cut, and that peak counts in the memory the budget saw
// taken. One request at a time, so that no other request's room stands in
// for it there.
TEST(FetchAhead, AReplysPeakSizesTheNextRequestsAndCountsAsTaken) {
  constexpr std::size_t kPeak = 300 * kKiB;
  auto budget = std::make_shared<FetchBudget>(kBudget);
  SizedReplies replies{[](std::uint64_t) { return kPeak; }, kCap};
  replies.held_bytes = kKiB;
  const orvo_test::Deadline deadline;
  {
    FetchAhead ahead(std::ref(replies), 1, 40, {.threads = 1, .window = 4, .reply_cap = kCap}, budget,
                     deadline.token());
    EXPECT_TRUE(take_all(ahead, 1, 40));
  }
  EXPECT_EQ(replies.cuts, 0) << "requests sized after the blocks held, not the replies read";
  EXPECT_GE(budget->taken_high_water(), kPeak);
  EXPECT_LE(budget->taken_high_water(), kBudget);
  EXPECT_EQ(budget->in_use(), 0u);
}

// An outcome that takes more than the most any reply may take fails, saying
// what it would have taken: held, it would count more than was reserved.
TEST(FetchAhead, AnOutcomeLargerThanAnyReplyMayTakeFails) {
  auto budget = std::make_shared<FetchBudget>(kBudget);
  SizedReplies replies{[](std::uint64_t h) { return h == 3 ? kCap + 1 : kKiB; }, kCap, false};
  FetchAhead ahead(std::ref(replies), 1, 10, {.threads = 4, .window = 16, .reply_cap = kCap}, budget, {});
  std::vector<Fetched> taken;
  while (taken.size() < 3) {
    auto more = ahead.take(10);
    ASSERT_TRUE(more) << more.error().message;
    for (auto& f : *more) taken.push_back(std::move(f));
  }
  EXPECT_TRUE(taken[0].usable() && taken[1].usable());
  ASSERT_FALSE(taken[2].block);
  EXPECT_EQ(taken[2].block.error().message,
            "block takes " + std::to_string(kCap + 1) + " bytes of memory, more than the " + std::to_string(kCap) +
                " bytes a reply may take");
  EXPECT_LE(budget->high_water(), kBudget);
}

// Two pulls at once draw on one budget: together they stay within it, and
// each gets its blocks (neither waits for good on room the other holds).
TEST(FetchAhead, TwoFetchesShareOneBudget) {
  constexpr std::uint64_t kLast = 200;
  auto budget = std::make_shared<FetchBudget>(kBudget);
  // Alone, either would have 8 requests of a fifth of the budget in flight.
  SizedReplies first{[](std::uint64_t h) { return h == 1 ? kKiB : kBudget / 5; }, kCap};
  SizedReplies second{[](std::uint64_t) { return kBudget / 5; }, kCap};
  const FetchLimits limits{.threads = 8, .window = 128, .reply_cap = kCap, .request_overhead = 4 * kKiB};
  // Each pull ends its fetch once it has taken its last blocks, as a sync
  // does: the blocks of its last take count until then.
  const orvo_test::Deadline deadline;
  const auto pull = [&](SizedReplies& replies) {
    FetchAhead ahead(std::ref(replies), 1, kLast, limits, budget, deadline.token());
    return take_all(ahead, 1, kLast);
  };
  bool second_done = false;
  std::thread other([&] { second_done = pull(second); });
  const bool first_done = pull(first);
  other.join();
  EXPECT_FALSE(deadline.passed()) << "the fetches did not end within the deadline";
  EXPECT_TRUE(first_done);
  EXPECT_TRUE(second_done);
  EXPECT_LE(budget->high_water(), kBudget);
  EXPECT_EQ(budget->in_use(), 0u);
}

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
    auto fetch = [&](std::uint64_t h, std::size_t) {
      // The next allocation (on any thread) is this outcome's place in the bookkeeping.
      if (c.fail_bookkeeping && !armed.exchange(true)) orvo_test::fail_next_allocation();
      return unusable(h);
    };
    FetchLimits limits{.threads = 4, .window = 16};
    NodeResult<std::vector<Fetched>> taken;
    {
      FetchAhead ahead(fetch, 1, 50, limits, nullptr, {}, start);
      taken = ahead.take(50);
    }
    orvo_test::cancel_allocation_failure();
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message, c.failure);
  }
}

}  // namespace
}  // namespace orvochain_fullnode_wallet::pull_sync::detail
