// Fetches the blocks of a height range on a few threads, ahead of a consumer
// that takes them in height order, so that the requests of later heights are
// in flight while earlier blocks are being accepted.
//
// Thread safety: the fetch function runs on the worker threads, several at a
// time; take() is for one consumer thread. The workers' requests run in a
// cancel scope that stops with the given stop token, with the cancel scope
// the constructing thread is in, and with the destructor, which then waits
// for the requests in flight to end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/block.hpp"
#include "node/error.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::pull_sync::detail {

// A line that a height's fetch has to log, kept until the consumer reaches
// that height: heights fetched ahead and never used log nothing.
struct LogLine {
  orvo_log::Level level;
  std::string text;
};

// One height's outcome: the block; nullopt when the peer's reply could not be
// used (`lines` say why); a failure when the request itself failed.
struct Fetched {
  NodeResult<std::optional<orvochain_core::Block>> block;
  std::vector<LogLine> lines;

  [[nodiscard]] bool usable() const { return block && *block; }
};

class FetchAhead {
 public:
  using Fetch = std::function<Fetched(std::uint64_t height)>;

  // Fetches heights first..last with `threads` workers, never more than
  // `window` heights past the next one the consumer will take. A request of
  // `stop`, or of the calling thread's cancel scope, ends the fetching and any
  // take() waiting.
  FetchAhead(Fetch fetch, std::uint64_t first, std::uint64_t last, std::size_t threads, std::size_t window,
             std::stop_token stop);
  ~FetchAhead();
  FetchAhead(const FetchAhead&) = delete;
  FetchAhead& operator=(const FetchAhead&) = delete;

  // Waits for the next height in order, then returns its outcome followed by
  // those of the heights after it that are already there, up to `up_to`.
  // Empty when a stop was requested. After an outcome other than a block no
  // later height is fetched: the consumer stops there.
  [[nodiscard]] std::vector<Fetched> take(std::uint64_t up_to);

 private:
  void work();

  const Fetch fetch_;
  std::stop_source stop_;
  std::optional<std::stop_callback<std::function<void()>>> forward_stop_;
  std::optional<std::stop_callback<std::function<void()>>> forward_cancel_;
  std::mutex mutex_;  // guards the fields below; never held while a request runs
  std::condition_variable_any ready_;  // an outcome arrived
  std::condition_variable_any room_;   // the consumer took outcomes
  std::map<std::uint64_t, Fetched> outcomes_;
  std::uint64_t next_fetch_;
  std::uint64_t next_take_;
  std::uint64_t last_;
  const std::size_t window_;
  std::vector<std::thread> workers_;  // last: started once everything above exists
};

}  // namespace orvochain_fullnode_wallet::pull_sync::detail
