#include "platform/log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using orvo_log::Level;

TEST(LogFilter, GlobalLevelIsAlwaysInfoWhileTargetsKeepTheirs) {
  struct Case {
    const char* directives;
    const char* target;
    Level level;
    bool enabled;
  };
  const Case cases[] = {
      {"debug", "orvochain_core::chain", Level::debug, false},
      {"debug", "orvochain_core::chain", Level::info, true},
      {"off", "orvochain_fullnode_wallet", Level::info, true},
      {"orvochain_core=debug", "orvochain_core::chain", Level::debug, true},
      // A name covers every target that begins with it, not only whole path segments.
      {"orvochain_core=debug", "orvochain_corex", Level::debug, true},
      {"orvochain_full=off", "orvochain_fullnode_wallet::mempool", Level::error, false},
      {"orvochain_core::cha=debug", "orvochain_core", Level::debug, false},
      {"orvochain_fullnode_wallet::blockchain_node=off", "orvochain_fullnode_wallet::blockchain_node", Level::error,
       false},
      {"orvochain_fullnode_wallet::blockchain_node=off", "orvochain_fullnode_wallet", Level::info, true},
      {"orvochain_fullnode_wallet=warn,orvochain_fullnode_wallet::mempool=debug", "orvochain_fullnode_wallet::mempool",
       Level::debug, true},
      {"orvochain_fullnode_wallet=warn,orvochain_fullnode_wallet::mempool=debug", "orvochain_fullnode_wallet::peer",
       Level::info, false},
      {"a=b=c,orvochain_core=trace", "orvochain_core", Level::trace, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.directives) + " / " + c.target);
    orvo_log::init(c.directives, orvo_log::Style::never);
    EXPECT_EQ(orvo_log::enabled(c.level, c.target), c.enabled);
  }
  orvo_log::init("", orvo_log::Style::never);
}

TEST(LogFilter, MalformedEntriesAreReported) {
  std::vector<std::string> warnings;
  auto filter = orvo_log::parse_filter("x=loud,,=info,orvochain_core=debug", &warnings);
  EXPECT_EQ(warnings.size(), 2u);
  ASSERT_EQ(filter.directives.size(), 1u);
  EXPECT_EQ(filter.directives[0].target, "orvochain_core");
}

// Records far longer than PIPE_BUF, written to a pipe whose reader is slower
// than the writers, while other threads write short ones: every record must
// reach the reader whole, on a line of its own.
TEST(LogRecords, ReachAPipeWholeWhateverTheirSize) {
  orvo_log::init("", orvo_log::Style::never);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved_stderr = ::dup(STDERR_FILENO);
  ASSERT_GE(saved_stderr, 0);
  std::string received;
  std::thread reader([&] {
    char buf[512];  // small reads keep the pipe full, so long writes go in pieces
    for (;;) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) return;
      received.append(buf, static_cast<std::size_t>(n));
    }
  });
  ASSERT_EQ(::dup2(fds[1], STDERR_FILENO), STDERR_FILENO);
  ::close(fds[1]);

  constexpr int kThreads = 6;  // even: long records, odd: short ones
  constexpr int kLongRecords = 12;
  constexpr int kShortRecords = 1500;
  constexpr std::size_t kLongSize = 100'000;  // more than a pipe holds
  auto message = [](int thread, int i) {
    const std::string tag = fmt::format("<{}:{}>", thread, i);
    return thread % 2 == 0 ? tag + std::string(kLongSize, static_cast<char>('a' + thread)) + tag : tag;
  };
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      const int count = t % 2 == 0 ? kLongRecords : kShortRecords;
      for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
          orvo_log::write(Level::info, "orvochain_core", message(t, i));
        } else {
          orvo_log::eprint_line(message(t, i));
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  ::dup2(saved_stderr, STDERR_FILENO);  // closes the pipe's last write end: the reader sees its end
  ::close(saved_stderr);
  reader.join();
  ::close(fds[0]);

  // Each line holds exactly one record: its message follows the decoration (or
  // stands alone for a failure line), and nothing else is on the line.
  std::multiset<std::string> want;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < (t % 2 == 0 ? kLongRecords : kShortRecords); ++i) want.insert(message(t, i));
  }
  std::multiset<std::string> got;
  std::size_t start = 0;
  while (start < received.size()) {
    const std::size_t end = received.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the output ends inside a record";
    std::string line = received.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("[")) {
      const auto close = line.find("] ");
      ASSERT_NE(close, std::string::npos) << line.substr(0, 200);
      line.erase(0, close + 2);
    }
    got.insert(std::move(line));
  }
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "some record was split or mixed with another";
}
