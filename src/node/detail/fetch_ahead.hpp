// Fetches the blocks of a height range on a few threads, ahead of a consumer
// that takes them in height order, so that the requests of later heights are
// in flight while earlier blocks are being accepted.
//
// Memory: the replies fetched and not yet accepted stay under a byte budget.
// The size of a reply is known only once it has arrived, so each request
// reserves a little more than the largest reply seen so far, and the first
// request goes alone; a reply above the budget is fetched alone (nothing else
// held or in flight). The outcomes of one take() count as held until the next
// take(), the time the consumer needs to accept them.
//
// Thread safety: the fetch function runs on the worker threads, several at a
// time; take() is for one consumer thread. The workers' requests run in a
// cancel scope that stops with the given stop token, with the cancel scope
// the constructing thread is in, and with the destructor, which then waits
// for the requests in flight to end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/block.hpp"
#include "core/log_line.hpp"
#include "node/error.hpp"

namespace orvochain_fullnode_wallet::pull_sync::detail {

// A line that a height's fetch has to log, kept until the consumer reaches
// that height: heights fetched ahead and never used log nothing.
using LogLine = orvochain_core::LogLine;

// One height's outcome: the block; nullopt when the peer's reply could not be
// used (`lines` say why); a failure when the request itself failed.
struct Fetched {
  NodeResult<std::optional<orvochain_core::Block>> block;
  std::vector<LogLine> lines;
  std::size_t bytes = 0;  // the size of the reply it came from

  [[nodiscard]] bool usable() const { return block && *block; }
  // No later height is wanted after this one: the consumer stops here.
  [[nodiscard]] bool ends_fetching() const { return !usable(); }
};

// Starts a worker thread; throws std::system_error when none can be started.
using StartThread = std::function<std::thread(std::function<void()>)>;

struct FetchLimits {
  std::size_t threads = 1;
  std::size_t window = 1;  // heights past the next one the consumer will take
  std::size_t budget_bytes = SIZE_MAX;
  // When set, raised to the most bytes ever held at once (for tests and benchmarks).
  std::atomic<std::size_t>* held_high_water = nullptr;
};

class FetchAhead {
 public:
  using Fetch = std::function<Fetched(std::uint64_t height)>;

  // Fetches heights first..last within the limits. A request of `stop`, or of
  // the calling thread's cancel scope, ends the fetching and any take()
  // waiting. A worker that cannot be started is no error of its own: take()
  // then reports it (see below), and nothing else runs.
  FetchAhead(Fetch fetch, std::uint64_t first, std::uint64_t last, FetchLimits limits, std::stop_token stop,
             StartThread start_thread = {});
  ~FetchAhead();
  FetchAhead(const FetchAhead&) = delete;
  FetchAhead& operator=(const FetchAhead&) = delete;

  // Waits for the next height in order, then returns its outcome followed by
  // those of the heights after it that are already there, up to `up_to`.
  // Fails with "Sync stopped" when a stop was requested, and with its reason
  // when the fetching could not go on (a worker that could not be started,
  // memory for its bookkeeping that ran out). After an outcome that ends the
  // fetching no later height is fetched: the consumer stops there.
  [[nodiscard]] NodeResult<std::vector<Fetched>> take(std::uint64_t up_to);

 private:
  void work() noexcept;
  void start_workers(std::size_t count, const StartThread& start_thread);
  [[nodiscard]] bool room_for_request() const;
  void fail(const char* reason) noexcept;
  void raise_high_water() const;

  const Fetch fetch_;
  const FetchLimits limits_;
  std::stop_source stop_;
  std::optional<std::stop_callback<std::function<void()>>> forward_stop_;
  std::optional<std::stop_callback<std::function<void()>>> forward_cancel_;
  std::mutex mutex_;  // guards the fields below; never held while a request runs
  std::condition_variable_any ready_;  // an outcome arrived, or the fetching failed
  std::condition_variable_any room_;   // the consumer took outcomes, or bytes were freed
  std::map<std::uint64_t, Fetched> outcomes_;
  std::uint64_t next_fetch_;
  std::uint64_t next_take_;
  std::uint64_t last_;
  std::size_t held_bytes_ = 0;      // replies stored, plus those of the last take()
  std::size_t taken_bytes_ = 0;     // those of the last take()
  std::size_t reserved_bytes_ = 0;  // for the requests in flight
  std::size_t in_flight_ = 0;
  std::size_t largest_reply_ = 0;
  const char* failure_ = nullptr;  // why the fetching could not go on (a static text)
  std::vector<std::thread> workers_;  // last: started once everything above exists
};

}  // namespace orvochain_fullnode_wallet::pull_sync::detail
