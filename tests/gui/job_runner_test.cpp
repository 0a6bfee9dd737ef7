// Jobs on their own threads: stopped and waited for within a bound when the
// window closes, their requests cut short, their failures contained.
#include "gui/job_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/http_client.hpp"
#include "support/loopback_http.hpp"

namespace {

using namespace std::chrono_literals;
using orvochain_fullnode_wallet::gui::JobRunner;

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

// A peer that never answers and a client without a timeout: only the stop can
// end these jobs, so the test finishing is the proof.
TEST(JobRunner, StopEndsRequestsInFlightAndWaitsForTheJobs) {
  orvo_test::SilentListener silent;
  auto client = orvo_platform::HttpClient::create();
  ASSERT_TRUE(client.has_value());
  auto cancelled = std::make_shared<std::atomic<int>>(0);
  auto entered = std::make_shared<std::atomic<int>>(0);
  JobRunner runner;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(runner.start("slow peer", [client = *client, url = silent.url("/rpc"), cancelled, entered](
                                              std::stop_token) {
      ++*entered;
      auto r = client.post_json(url, "{}");
      if (!r && r.error().kind == orvo_platform::HttpErrc::cancelled) ++*cancelled;
    }));
  }
  ASSERT_TRUE(eventually([&] { return entered->load() == 3; }));
  EXPECT_EQ(runner.running(), 3u);
  EXPECT_EQ(runner.stop_and_wait(), 0u);
  EXPECT_EQ(cancelled->load(), 3);
  EXPECT_EQ(runner.running(), 0u);

  // Closing: nothing new starts.
  auto refused = runner.start("late", [](std::stop_token) {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "the window is closing");
}

TEST(JobRunner, AJobThatThrowsIsContainedAndOthersGoOn) {
  JobRunner runner;
  auto ran = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(runner.start("throws", [](std::stop_token) { throw std::runtime_error("broken job"); }));
  ASSERT_TRUE(runner.start("fine", [ran](std::stop_token) { *ran = true; }));
  ASSERT_TRUE(eventually([&] { return runner.running() == 0; }));
  EXPECT_TRUE(ran->load());
}

// A job that ignores its stop token cannot hold the window's closing beyond
// the bound; it is left to end on its own.
TEST(JobRunner, WaitIsBoundedForAJobThatDoesNotStop) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  JobRunner runner;
  ASSERT_TRUE(runner.start("stubborn", [release, ended](std::stop_token) {
    while (!*release) std::this_thread::sleep_for(5ms);
    *ended = true;
  }));
  EXPECT_EQ(runner.stop_and_wait(50ms), 1u);
  *release = true;
  EXPECT_TRUE(eventually([&] { return ended->load(); }));
}

TEST(JobRunner, TestModesRunInlineOnDemandOrRefuse) {
  int ran = 0;
  JobRunner immediate(JobRunner::Mode::immediate);
  ASSERT_TRUE(immediate.start("a", [&](std::stop_token) { ++ran; }));
  EXPECT_EQ(ran, 1);

  JobRunner on_demand(JobRunner::Mode::on_demand);
  ASSERT_TRUE(on_demand.start("b", [&](std::stop_token) {
    ++ran;
    (void)on_demand.start("c", [&](std::stop_token) { ++ran; });  // queued by a job
  }));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(on_demand.running(), 1u);
  EXPECT_EQ(on_demand.run_pending(), 2u);
  EXPECT_EQ(ran, 3);

  JobRunner refusing(JobRunner::Mode::refusing);
  auto refused = refusing.start("d", [&](std::stop_token) { ++ran; });
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().empty());
  EXPECT_EQ(ran, 3);
}

}  // namespace
