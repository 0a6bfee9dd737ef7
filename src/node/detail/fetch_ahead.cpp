#include "node/detail/fetch_ahead.hpp"

#include <algorithm>
#include <exception>
#include <new>

#include "platform/http_client.hpp"

namespace orvochain_fullnode_wallet::pull_sync::detail {

FetchAhead::FetchAhead(Fetch fetch, std::uint64_t first, std::uint64_t last, std::size_t threads,
                       std::size_t window, std::stop_token stop)
    : fetch_(std::move(fetch)), next_fetch_(first), next_take_(first), last_(last), window_(std::max<std::size_t>(1, window)) {
  forward_stop_.emplace(std::move(stop), std::function<void()>([this] { stop_.request_stop(); }));
  // The requests run on the workers, outside the caller's cancel scope: carry it over.
  forward_cancel_.emplace(orvo_platform::current_cancel_token(), std::function<void()>([this] { stop_.request_stop(); }));
  const std::uint64_t heights = last >= first ? last - first + 1 : 0;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(1, threads), heights));
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

FetchAhead::~FetchAhead() {
  stop_.request_stop();
  for (auto& t : workers_) t.join();
}

void FetchAhead::work() {
  const std::stop_token stop = stop_.get_token();
  const orvo_platform::CancelScope cancel(stop);
  std::unique_lock lock(mutex_);
  for (;;) {
    room_.wait(lock, stop, [&] { return next_fetch_ > last_ || next_fetch_ < next_take_ + window_; });
    if (stop.stop_requested() || next_fetch_ > last_) return;
    const std::uint64_t height = next_fetch_++;
    lock.unlock();
    Fetched outcome = [&]() -> Fetched {
      try {
        return fetch_(height);
      } catch (const std::bad_alloc&) {
        return Fetched{node_error("Out of memory while fetching the block"), {}};
      } catch (const std::exception& e) {
        // A worker thread has no caller to carry an exception to.
        return Fetched{node_error(e.what()), {}};
      }
    }();
    lock.lock();
    const bool usable = outcome.usable();
    outcomes_.insert_or_assign(height, std::move(outcome));
    if (!usable) last_ = std::min(last_, height);  // the consumer stops here; later heights are not wanted
    ready_.notify_all();
  }
}

std::vector<Fetched> FetchAhead::take(std::uint64_t up_to) {
  std::vector<Fetched> taken;
  {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, stop_.get_token(), [&] { return outcomes_.contains(next_take_); });
    for (auto it = outcomes_.find(next_take_); it != outcomes_.end() && it->first == next_take_ && next_take_ <= up_to;
         it = outcomes_.erase(it), ++next_take_) {
      taken.push_back(std::move(it->second));
    }
  }
  room_.notify_all();
  return taken;
}

}  // namespace orvochain_fullnode_wallet::pull_sync::detail
