// A stop token for what a test may see wait for good (a fetch waiting for
// room, a wait for the fetch budget): once a generous limit has passed it is
// stopped, so that the test fails instead of hanging. A healthy run ends long
// before; nothing is timed with it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace orvo_test {

class Deadline {
 public:
  explicit Deadline(std::chrono::seconds limit = std::chrono::seconds(60))
      : watchdog_([this, limit](std::stop_token done) {
          std::mutex mutex;
          std::condition_variable_any never;
          std::unique_lock lock(mutex);
          (void)never.wait_for(lock, done, limit, [] { return false; });
          if (!done.stop_requested()) passed_.request_stop();
        }) {}
  // The watchdog refers to this object.
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  [[nodiscard]] std::stop_token token() const { return passed_.get_token(); }
  [[nodiscard]] bool passed() const { return passed_.stop_requested(); }

 private:
  std::stop_source passed_;
  std::jthread watchdog_;  // last: started once passed_ exists, stopped and joined first
};

}  // namespace orvo_test
