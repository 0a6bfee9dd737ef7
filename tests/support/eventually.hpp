// Polls a condition until it holds. Tests wait for what they expect to happen;
// the limit only gives up on a run that would otherwise hang.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orvo_test {

inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace orvo_test
