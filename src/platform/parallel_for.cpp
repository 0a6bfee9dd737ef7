#include "platform/parallel_for.hpp"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace orvo_platform {
namespace {

std::size_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<std::size_t>(CPU_COUNT(&set));
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

class Workers {
 public:
  Workers() : owner_(::getpid()) {
    const std::size_t extra = usable_cpus() - 1;
    threads_.reserve(extra);
    for (std::size_t i = 0; i < extra; ++i) {
      threads_.emplace_back([this](std::stop_token stop) { serve(stop); });
    }
  }

  ~Workers() {
    for (auto& t : threads_) t.request_stop();
    threads_.clear();  // joins
  }

  [[nodiscard]] std::size_t size() const { return threads_.size(); }

  // False when the workers are busy with another job (or this is a forked
  // child, which has none): the caller then runs the job alone.
  bool try_run(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (threads_.empty() || ::getpid() != owner_) return false;
    std::unique_lock busy(job_mutex_, std::try_to_lock);
    if (!busy.owns_lock()) return false;
    {
      std::lock_guard lock(mutex_);
      body_ = &body;
      count_ = count;
      next_.store(0, std::memory_order_relaxed);
      active_ = threads_.size();
      ++generation_;
    }
    wake_.notify_all();
    take_items(body, count);
    // Every worker leaves the job before `body` goes out of scope.
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return active_ == 0; });
    body_ = nullptr;
    return true;
  }

 private:
  void take_items(const std::function<void(std::size_t)>& body, std::size_t count) {
    for (;;) {
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      body(i);
    }
  }

  void serve(std::stop_token stop) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!wake_.wait(lock, stop, [&] { return generation_ != seen; })) return;
      seen = generation_;
      const auto* body = body_;
      const std::size_t count = count_;
      lock.unlock();
      take_items(*body, count);
      lock.lock();
      if (--active_ == 0) done_.notify_one();
    }
  }

  const pid_t owner_;
  std::mutex job_mutex_;  // held by the one caller whose job the workers run; taken before mutex_
  std::mutex mutex_;      // guards the job fields below; never held while an item runs
  std::condition_variable_any wake_;
  std::condition_variable done_;
  const std::function<void(std::size_t)>* body_ = nullptr;
  std::size_t count_ = 0;
  std::size_t active_ = 0;        // workers not yet done with the current job
  std::uint64_t generation_ = 0;  // raised for every job
  std::atomic<std::size_t> next_{0};
  std::vector<std::jthread> threads_;  // last: started after every field above exists
};

Workers& workers() {
  static Workers w;
  return w;
}

}  // namespace

void parallel_for(std::size_t count, std::size_t min_parallel, const std::function<void(std::size_t)>& body) {
  if (count >= min_parallel && count > 1 && workers().try_run(count, body)) return;
  for (std::size_t i = 0; i < count; ++i) body(i);
}

std::size_t parallel_threads() { return workers().size() + 1; }

}  // namespace orvo_platform
