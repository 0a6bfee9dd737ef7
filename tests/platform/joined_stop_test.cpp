#include <gtest/gtest.h>

#include <stop_token>

#include "platform/http_client.hpp"

namespace {

using orvo_platform::CancelScope;
using orvo_platform::JoinedStop;

// A joined stop ends with the caller's own token and with the thread's cancel
// scope, whether either was stopped before it was made or is stopped later;
// stopping it reaches neither of them.
TEST(JoinedStop, StopsWithTheCallersTokenOrTheScopeBeforeOrAfterItIsMade) {
  enum class Who { caller, scope };
  struct Case {
    const char* name;
    Who who;
    bool before;
  };
  const Case cases[] = {
      {"caller stopped before", Who::caller, true},
      {"caller stopped later", Who::caller, false},
      {"scope stopped before", Who::scope, true},
      {"scope stopped later", Who::scope, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source caller;
    std::stop_source scope_source;
    CancelScope scope(scope_source.get_token());
    std::stop_source& stopped = c.who == Who::caller ? caller : scope_source;
    if (c.before) stopped.request_stop();
    JoinedStop joined(caller.get_token());
    EXPECT_EQ(joined.token().stop_requested(), c.before);
    stopped.request_stop();
    EXPECT_TRUE(joined.token().stop_requested());
  }

  std::stop_source caller;
  std::stop_source scope_source;
  CancelScope scope(scope_source.get_token());
  JoinedStop joined(caller.get_token());
  EXPECT_FALSE(joined.token().stop_requested());
  joined.request_stop();
  EXPECT_TRUE(joined.token().stop_requested());
  EXPECT_FALSE(caller.stop_requested());
  EXPECT_FALSE(scope_source.stop_requested());
}

}  // namespace
