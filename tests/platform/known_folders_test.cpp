/*
 * Checks where the data folders come from: an absolute, non-empty XDG_DATA_HOME wins, otherwise
 * HOME plus .local/share, otherwise nothing. The program's own folders append "orvochain" to that,
 * or fall back to "./orvochain". Each case sets the environment, then reads both the roaming and
 * the local folder.
 */
#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/temp_folder.hpp"

namespace {

using orvo_test::ScopedEnv;

TEST(KnownFolders, FollowXdgDataHomeThenHome) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"xdg wins over home", "/data/xdg", "/home/u", "/data/xdg"},
      {"home when xdg unset", std::nullopt, "/home/u", "/home/u/.local/share"},
      {"home when xdg empty", "", "/home/u", "/home/u/.local/share"},
      {"relative xdg is ignored", "rel/dir", "/home/u", "/home/u/.local/share"},
      {"nothing known", std::nullopt, std::nullopt, std::nullopt},
      {"empty home is nothing", std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A nullopt value stands for an unset variable, as in the "xdg unset" case.
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    const auto roaming = orvo_platform::roaming_data_dir();
    const auto local = orvo_platform::local_data_dir();
    // ASSERT rather than EXPECT, so that a missing folder stops the case before roaming is
    // dereferenced.
    ASSERT_EQ(roaming.has_value(), c.want.has_value());
    // Roaming and local agree in every case here.
    EXPECT_EQ(roaming, local);
    if (c.want) EXPECT_EQ(roaming->string(), *c.want);
  }
}

TEST(KnownFolders, DataFolderFallsBackToCurrentDirectory) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data/xdg");
    EXPECT_EQ(orvo_platform::orvochain_data_dir(), std::filesystem::path("/data/xdg/orvochain"));
    EXPECT_EQ(orvo_platform::orvochain_local_data_dir(), std::filesystem::path("/data/xdg/orvochain"));
  }
  // With both variables gone, no known folder exists, so the relative fallback is used.
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(orvo_platform::orvochain_data_dir(), std::filesystem::path("./orvochain"));
  EXPECT_EQ(orvo_platform::orvochain_local_data_dir(), std::filesystem::path("./orvochain"));
}

}  // namespace
