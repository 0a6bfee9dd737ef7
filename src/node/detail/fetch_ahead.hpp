// Fetches the blocks of a height range on a few threads, ahead of a consumer
// that takes them in height order, so that the requests of later heights are
// in flight while earlier blocks are being accepted.
//
// Memory: every request reserves, in a budget shared with the other fetches
// of the node (FetchBudget), the most memory its reply may take (its text
// with the document read from it, then the block it becomes), and is made
// with that as its limit; the outcomes fetched and not yet accepted count
// with the memory they take (their blocks), never with more than their
// requests reserved. A request with a known estimate (the most a reply of
// this fetch took so far, plus an eighth) reserves that. The first request,
// whose reply's size is not known yet, goes alone in this fetch with room for
// what a reply ordinarily takes (FetchLimits::first_reply), so that a peer
// slow to answer it holds back no other fetch on the budget. A request again
// for a height whose reply outgrew its limit (the first's included) reserves
// the most any reply may take (FetchLimits::reply_cap) and goes alone in this
// fetch; smaller requests on the budget hold back while it waits. When
// a cut height's request cannot get that room, the outcomes fetched past it
// are let go (and fetched again after it), so that this fetch never waits for
// room it holds itself. The outcomes of one take() count as held until the
// next take(), the time the consumer needs to accept them.
//
// Thread safety: the fetch function runs on the worker threads, several at a
// time; take() is for one consumer thread. The bookkeeping is guarded by the
// budget's lock, never held while a request runs. The workers' requests run in a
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
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/block.hpp"
#include "core/log_line.hpp"
#include "node/error.hpp"
#include "node/fetch_budget.hpp"
#include "platform/http_client.hpp"

namespace orvochain_fullnode_wallet::pull_sync::detail {

// A line that a height's fetch has to log, kept until the consumer reaches
// that height: heights fetched ahead and never used log nothing.
using LogLine = orvochain_core::LogLine;

// One height's outcome: the block; nullopt when the peer's reply could not be
// used (`lines` say why); a failure when the request itself failed.
struct Fetched {
  NodeResult<std::optional<orvochain_core::Block>> block;
  std::vector<LogLine> lines;
  // The memory the outcome takes while it waits for the consumer
  // (outcome_bytes): counted as held until it has been accepted.
  std::size_t bytes = 0;
  // The reply, or what it became, was more than the limit the request was
  // made with, and was dropped: the height is to be asked for again with a
  // larger limit.
  bool cut = false;
  // The most the reply took at once while it was read (its text and its
  // document): with `bytes`, what later requests' limits are estimated from.
  std::size_t peak = 0;

  [[nodiscard]] bool usable() const { return block && *block; }
  // No later height is wanted after this one: the consumer stops here.
  [[nodiscard]] bool ends_fetching() const { return !usable(); }
};

// The memory an outcome takes: its block (orvochain_core::block_memory_bytes),
// its lines and its failure's text.
[[nodiscard]] std::size_t outcome_bytes(const Fetched& outcome);

// Starts a worker thread; throws std::system_error when none can be started.
using StartThread = std::function<std::thread(std::function<void()>)>;

struct FetchLimits {
  std::size_t threads = 1;
  std::size_t window = 1;  // heights past the next one the consumer will take
  // The most memory any reply may take: the limit of a request again for a
  // reply cut at a smaller limit. A reply cut at it fails.
  std::size_t reply_cap = 32u << 20;
  // The limit of the first request, whose reply's size is not known yet:
  // what a reply ordinarily takes. A first reply cut at it is asked for again
  // with reply_cap; at reply_cap or more, the first request is one of reply_cap.
  std::size_t first_reply = SIZE_MAX;
  // Reserved for each request in flight beside its limit: the HTTP client's
  // own buffers.
  std::size_t request_overhead = 0;
};

class FetchAhead {
 public:
  // Fetches one height, letting its reply take at most `limit` bytes of
  // memory (its text and document while it is read, then its outcome's
  // `bytes`); a reply that would take more is cut.
  using Fetch = std::function<Fetched(std::uint64_t height, std::size_t limit)>;

  // Fetches heights first..last within the limits and the budget. A request
  // of `stop`, or of the calling thread's cancel scope, ends the fetching and
  // any take() waiting. A worker that cannot be started is no error of its
  // own: take() then reports it (see below), and nothing else runs. A null
  // budget stands for one of its own without a bound.
  FetchAhead(Fetch fetch, std::uint64_t first, std::uint64_t last, FetchLimits limits, SharedFetchBudget budget,
             std::stop_token stop, StartThread start_thread = {});
  ~FetchAhead();
  FetchAhead(const FetchAhead&) = delete;
  FetchAhead& operator=(const FetchAhead&) = delete;

  // Waits for the next height in order, then returns its outcome followed by
  // those of the heights after it that are already there, up to `up_to`.
  // Fails with "Sync stopped" when a stop was requested, and with its reason
  // when the fetching could not go on (a worker that could not be started,
  // memory for its bookkeeping that ran out). After an outcome that ends the
  // fetching no later height is fetched: the consumer stops here.
  [[nodiscard]] NodeResult<std::vector<Fetched>> take(std::uint64_t up_to);

 private:
  // What a worker's next request would be.
  struct Ask {
    std::uint64_t height;
    std::size_t limit;
    std::size_t reservation;
    bool large;  // a reply cut before, or of a size not known: reply_cap
  };
  // A worker's request in flight.
  struct Slot {
    bool busy = false;
    bool stale = false;  // the fetching was rewound past it: its outcome is not wanted
    std::uint64_t height = 0;
  };

  void work(std::size_t slot) noexcept;
  void start_workers(std::size_t count, const StartThread& start_thread);
  [[nodiscard]] std::optional<Ask> next_ask() const;
  void dispatch(const Ask& ask, Slot& slot);
  [[nodiscard]] Fetched within_limit(Fetched outcome, std::size_t limit) const;
  void store(Slot& slot, std::size_t reservation, std::size_t limit, Fetched outcome);
  bool rewind_to(std::uint64_t height);
  void set_large_waiter(bool waiting);
  void fail(const char* reason) noexcept;

  const Fetch fetch_;
  const FetchLimits limits_;
  const SharedFetchBudget budget_;
  const std::uint64_t requested_last_;
  orvo_platform::JoinedStop stop_;
  // Guarded by budget_->mutex_:
  std::map<std::uint64_t, Fetched> outcomes_;
  std::vector<Slot> slots_;  // one per worker
  std::set<std::uint64_t> cut_;  // heights to ask for again with the cap reserved, below next_fetch_
  std::uint64_t next_fetch_;
  std::uint64_t next_take_;
  std::uint64_t last_;
  std::size_t held_bytes_ = 0;   // replies stored, plus those of the last take()
  std::size_t taken_bytes_ = 0;  // those of the last take()
  std::size_t reserved_bytes_ = 0;  // for this fetch's requests in flight
  std::size_t in_flight_ = 0;
  bool sized_ = false;  // a reply has arrived: largest_reply_ is an estimate
  std::size_t largest_reply_ = 0;  // the most memory a reply took (Fetched::peak, Fetched::bytes)
  bool large_waiter_ = false;  // counted in the budget's large waiters
  const char* failure_ = nullptr;  // why the fetching could not go on (a static text)
  std::vector<std::thread> workers_;  // last: started once everything above exists
};

}  // namespace orvochain_fullnode_wallet::pull_sync::detail
