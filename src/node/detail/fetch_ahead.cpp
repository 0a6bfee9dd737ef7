#include "node/detail/fetch_ahead.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>

#include "platform/http_client.hpp"

namespace orvochain_fullnode_wallet::pull_sync::detail {

namespace {

constexpr const char* kNoThread = "Could not start a thread to fetch blocks";
constexpr const char* kNoMemory = "Out of memory while fetching blocks";

}  // namespace

FetchAhead::FetchAhead(Fetch fetch, std::uint64_t first, std::uint64_t last, FetchLimits limits,
                       std::stop_token stop, StartThread start_thread)
    : fetch_(std::move(fetch)), limits_(limits), next_fetch_(first), next_take_(first), last_(last) {
  forward_stop_.emplace(std::move(stop), std::function<void()>([this] { stop_.request_stop(); }));
  // The requests run on the workers, outside the caller's cancel scope: carry it over.
  forward_cancel_.emplace(orvo_platform::current_cancel_token(), std::function<void()>([this] { stop_.request_stop(); }));
  const std::uint64_t heights = last >= first ? last - first + 1 : 0;
  start_workers(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(1, limits_.threads), heights)),
                start_thread);
}

FetchAhead::~FetchAhead() {
  stop_.request_stop();
  for (auto& t : workers_) t.join();
}

// A thread that cannot be started (std::system_error) or memory that runs out
// here ends this fetching, not the process: take() reports it.
void FetchAhead::start_workers(std::size_t count, const StartThread& start_thread) {
  try {
    workers_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      workers_.push_back(start_thread ? start_thread([this] { work(); }) : std::thread([this] { work(); }));
    }
  } catch (const std::system_error&) {
    fail(kNoThread);
  } catch (...) {
    fail(kNoMemory);
  }
}

void FetchAhead::fail(const char* reason) noexcept {
  {
    std::lock_guard lock(mutex_);
    if (failure_ == nullptr) failure_ = reason;
  }
  ready_.notify_all();
  room_.notify_all();
}

bool FetchAhead::room_for_request() const {
  if (in_flight_ == 0 && held_bytes_ == 0) return true;  // alone, whatever its size
  if (largest_reply_ == 0) return false;                 // the first reply's size is not known yet
  const std::size_t estimate = largest_reply_ + largest_reply_ / 8;
  return held_bytes_ + reserved_bytes_ + estimate <= limits_.budget_bytes;
}

void FetchAhead::raise_high_water() const {
  if (limits_.held_high_water == nullptr) return;
  std::size_t seen = limits_.held_high_water->load();
  while (seen < held_bytes_ && !limits_.held_high_water->compare_exchange_weak(seen, held_bytes_)) {
  }
}

void FetchAhead::work() noexcept {
  const std::stop_token stop = stop_.get_token();
  try {
    const orvo_platform::CancelScope cancel(stop);
    std::unique_lock lock(mutex_);
    for (;;) {
      room_.wait(lock, stop, [&] {
        return failure_ != nullptr || next_fetch_ > last_ ||
               (next_fetch_ < next_take_ + std::max<std::size_t>(1, limits_.window) && room_for_request());
      });
      if (stop.stop_requested() || failure_ != nullptr || next_fetch_ > last_) return;
      const std::uint64_t height = next_fetch_++;
      const std::size_t reservation = largest_reply_ + largest_reply_ / 8;
      ++in_flight_;
      reserved_bytes_ += reservation;
      lock.unlock();
      Fetched outcome = [&]() -> Fetched {
        try {
          return fetch_(height);
        } catch (const std::bad_alloc&) {
          return Fetched{node_error(kNoMemory), {}};
        } catch (const std::exception& e) {
          // A worker thread has no caller to carry an exception to.
          return Fetched{node_error(e.what()), {}};
        }
      }();
      lock.lock();
      --in_flight_;
      reserved_bytes_ -= reservation;
      held_bytes_ += outcome.bytes;
      largest_reply_ = std::max(largest_reply_, outcome.bytes);
      const bool ends = outcome.ends_fetching();
      outcomes_.insert_or_assign(height, std::move(outcome));
      raise_high_water();
      if (ends) last_ = std::min(last_, height);  // the consumer stops here; later heights are not wanted
      ready_.notify_all();
      room_.notify_all();
    }
  } catch (...) {
    // The bookkeeping could not grow (or a failure could not even be described).
    fail(kNoMemory);
  }
}

NodeResult<std::vector<Fetched>> FetchAhead::take(std::uint64_t up_to) {
  std::unique_lock lock(mutex_);
  // The outcomes of the last take() have been accepted by now.
  held_bytes_ -= taken_bytes_;
  taken_bytes_ = 0;
  room_.notify_all();
  ready_.wait(lock, stop_.get_token(), [&] { return failure_ != nullptr || outcomes_.contains(next_take_); });
  if (failure_ != nullptr) return node_error(failure_);
  if (!outcomes_.contains(next_take_)) return node_error("Sync stopped");
  try {
    std::size_t count = 0;
    for (auto it = outcomes_.find(next_take_); it != outcomes_.end() && it->first == next_take_ + count &&
                                               next_take_ + count <= up_to;
         ++it) {
      ++count;
    }
    std::vector<Fetched> taken;
    taken.reserve(count);
    for (auto it = outcomes_.find(next_take_); count > 0; --count, it = outcomes_.erase(it), ++next_take_) {
      taken_bytes_ += it->second.bytes;
      taken.push_back(std::move(it->second));
    }
    room_.notify_all();  // the window moved on
    return taken;
  } catch (const std::bad_alloc&) {
    failure_ = kNoMemory;
    room_.notify_all();
    // Short enough to be kept inside the string itself: no allocation.
    return std::unexpected(NodeError{"Out of memory"});
  }
}

}  // namespace orvochain_fullnode_wallet::pull_sync::detail
