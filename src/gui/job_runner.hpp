// Runs the window's jobs away from the interface thread and keeps track of
// them. Each job gets the runner's stop token, and every HTTP request it makes
// runs under that token (a CancelScope is open around the job), so stopping
// the runner ends waits on slow peers at once. Closing the window calls
// stop_and_wait with a bound; nothing is ever joined by a frame.
//
// A job reports through result slots and shared lists (result_slot.hpp), never
// through a return value. Its exceptions are caught and logged; a thread the
// system refuses to start is an error value for the caller, not a crash.
//
// Thread safety: start() may be called from any thread (a job may start
// another); the other members from the interface thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace orvochain_fullnode_wallet::gui {

class JobRunner {
 public:
  enum class Mode {
    threads,    // each job on a new thread (the program)
    immediate,  // each job runs to its end inside start(), on the caller's thread (tests)
    on_demand,  // jobs wait in a queue until run_pending() (tests that look at jobs in flight)
    refusing,   // every start fails as when the system refuses a thread (tests)
  };
  using Job = std::function<void(std::stop_token)>;

  explicit JobRunner(Mode mode = Mode::threads);
  // Stops every job and waits for them (bounded, as stop_and_wait).
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Starts `job`. Fails with the reason when it cannot run: no thread could be
  // started, or the runner is stopping. `name` names the job in log records.
  [[nodiscard]] std::expected<void, std::string> start(std::string name, Job job);

  // Asks every job to stop, refuses new ones, and waits up to `bound` for the
  // running ones to end. Returns how many are still running after the bound
  // (their threads are detached; the process must then end without unwinding).
  std::size_t stop_and_wait(std::chrono::milliseconds bound = kDefaultStopBound);

  [[nodiscard]] std::size_t running() const;
  [[nodiscard]] Mode mode() const { return mode_; }

  // on_demand: runs the queued jobs in order, including those queued meanwhile;
  // returns how many ran.
  std::size_t run_pending();

  static constexpr std::chrono::milliseconds kDefaultStopBound{4000};

 private:
  struct State;
  Mode mode_;
  std::shared_ptr<State> state_;  // shared with the job threads, which may outlive a bound
};

}  // namespace orvochain_fullnode_wallet::gui
