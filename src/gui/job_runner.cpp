/*
 * Runs jobs in one of four modes and tracks them in a State that each job thread also holds, so a
 * thread detached after the stop bound keeps the mutex, counters and stop source alive. start()
 * counts a job as running before it runs, and each job decrements that count and signals `ended`
 * under the mutex when its body returns. stop_and_wait() sets `stopping`, drops queued work,
 * requests stop and waits on the count. Finished threads are joined lazily by reap_locked(), on
 * each threaded start and after a stop.
 */
#include "gui/job_runner.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/http_client.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

constexpr std::string_view kTarget = "orvochain_fullnode_wallet::gui";

// The body every job runs in, whatever the mode.
void run_job(const std::string& name, const JobRunner::Job& job, std::stop_token stop) {
  // The scope covers exactly the job's run, so requests the job makes are tied to `stop`.
  // Exceptions are caught here so the bookkeeping after run_job in start() still happens; an
  // exception escaping a std::thread body would call std::terminate.
  orvo_platform::CancelScope cancel(stop);
  try {
    job(stop);
  } catch (const std::exception& e) {
    orvo_log::error(kTarget, "❌ Job '{}' failed: {}", name, e.what());
  } catch (...) {
    orvo_log::error(kTarget, "❌ Job '{}' failed", name);
  }
}

}  // namespace

struct JobRunner::State {
  struct Tracked {
    std::thread thread;
    // Guarded by mutex; set as the body's last step. Shared, because a thread
    // detached after the bound outlives its entry in the list.
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
  };

  std::mutex mutex;  // guards the fields below; taken last, never held while a job runs
  std::condition_variable ended;
  std::list<Tracked> threads;
  std::deque<std::pair<std::string, Job>> queue;  // on_demand
  // Jobs started and not yet ended, in immediate and threads modes; queued on_demand jobs are not
  // counted here, and run_pending() does not touch it.
  std::size_t running = 0;
  // Set only by stop_and_wait and never cleared, so every later start() is refused.
  bool stopping = false;
  std::stop_source stop;

  // Joins the threads whose bodies have ended (their join returns at once).
  void reap_locked() {
    for (auto it = threads.begin(); it != threads.end();) {
      if (*it->done) {
        it->thread.join();
        it = threads.erase(it);
      } else {
        ++it;
      }
    }
  }
};

JobRunner::JobRunner(Mode mode) : mode_(mode), state_(std::make_shared<State>()) {}

JobRunner::~JobRunner() { stop_and_wait(); }

std::expected<void, std::string> JobRunner::start(std::string name, Job job) {
  std::unique_lock lock(state_->mutex);
  if (state_->stopping) return std::unexpected(std::string("the window is closing"));
  switch (mode_) {
    case Mode::refusing:
      return std::unexpected(std::string(std::make_error_code(std::errc::resource_unavailable_try_again).message()));
    case Mode::on_demand:
      state_->queue.emplace_back(std::move(name), std::move(job));
      return {};
    case Mode::immediate: {
      // The count rises before the mutex is released, so a concurrent stop_and_wait waits for this
      // job. The mutex is dropped while the job runs because a job may call start() itself, and
      // std::mutex is not recursive.
      ++state_->running;
      const std::stop_token stop = state_->stop.get_token();
      lock.unlock();
      run_job(name, job, stop);
      lock.lock();
      --state_->running;
      state_->ended.notify_all();
      return {};
    }
    case Mode::threads:
      break;
  }
  state_->reap_locked();
  // The entry is added first so that its `done` pointer can be captured. If the thread constructor
  // throws, pop_back removes this same entry, because the mutex has been held since emplace_back
  // and nothing else was appended.
  auto& tracked = state_->threads.emplace_back();
  ++state_->running;
  try {
    // The State is captured by shared_ptr, so the thread's final bookkeeping stays valid even
    // after the runner is destroyed with this thread detached.
    tracked.thread = std::thread([state = state_, done = tracked.done, name = std::move(name),
                                  job = std::move(job), stop = state_->stop.get_token()] {
      run_job(name, job, stop);
      std::lock_guard lock(state->mutex);
      *done = true;
      --state->running;
      state->ended.notify_all();
    });
  } catch (const std::system_error& e) {
    state_->threads.pop_back();
    --state_->running;
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

std::size_t JobRunner::stop_and_wait(std::chrono::milliseconds bound) {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  // Queued on_demand jobs are discarded, not run.
  state_->queue.clear();
  lock.unlock();
  // std::stop_source::request_stop runs registered stop callbacks on the calling thread, so it is
  // called without the runner's mutex held.
  state_->stop.request_stop();  // wakes requests in flight through their cancel scopes
  lock.lock();
  // With the predicate, this returns as soon as the count reaches zero; otherwise it returns after
  // `bound` (4000 ms by default).
  state_->ended.wait_for(lock, bound, [&] { return state_->running == 0; });
  state_->reap_locked();
  const std::size_t left = state_->running;
  if (left > 0) {
    orvo_log::warn(kTarget, "⚠️ {} job(s) still running after the window closed", left);
    // Threads that have not ended are detached, so that destroying their std::thread objects does
    // not call std::terminate. Each detached job keeps its own `done` flag and State.
    for (auto& t : state_->threads) t.thread.detach();
    state_->threads.clear();
  }
  return left;
}

std::size_t JobRunner::running() const {
  std::lock_guard lock(state_->mutex);
  // Started jobs plus queued ones: one running and two queued gives 3.
  return state_->running + state_->queue.size();
}

std::size_t JobRunner::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    // The lock is retaken on each pass, so jobs queued meanwhile, even by the job just run, are
    // picked up. Each job runs with the lock released. After stop_and_wait has cleared the queue,
    // this returns 0.
    std::unique_lock lock(state_->mutex);
    if (state_->queue.empty()) return ran;
    auto [name, job] = std::move(state_->queue.front());
    state_->queue.pop_front();
    const std::stop_token stop = state_->stop.get_token();
    lock.unlock();
    run_job(name, job, stop);
    ++ran;
  }
}

}  // namespace orvochain_fullnode_wallet::gui
