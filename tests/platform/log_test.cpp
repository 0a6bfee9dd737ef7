#include "platform/log.hpp"

#include <gtest/gtest.h>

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
