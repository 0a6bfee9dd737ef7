// The monotonic clock of the window: timers, the banner's 20 seconds and the
// plot's sampling read it. Tests drive a FakeClock by hand.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace orvochain_fullnode_wallet::gui {

using Instant = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual Instant now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  [[nodiscard]] Instant now() const override { return std::chrono::steady_clock::now(); }
};

// Starts at an arbitrary instant and moves only when told. Jobs may read it
// from their threads.
class FakeClock final : public Clock {
 public:
  [[nodiscard]] Instant now() const override {
    return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::nanoseconds(ns_.load())));
  }
  void advance(std::chrono::nanoseconds by) { ns_ += by.count(); }

 private:
  std::atomic<std::int64_t> ns_{3'600'000'000'000};  // an hour after the clock's epoch
};

// Seconds from `from` to `to` at nanosecond resolution; 0 when `to` is earlier.
[[nodiscard]] inline double seconds_between(Instant from, Instant to) {
  if (to <= from) return 0.0;
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace orvochain_fullnode_wallet::gui
