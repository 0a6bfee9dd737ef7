// Start-up on a full disk, for real: the node's data folder sits on a tiny
// tmpfs, filled up, mounted in a private mount namespace of the child alone
// (the mount ends with it and nothing else on the machine sees it). Skipped
// where the test may not make mount namespaces.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/node_process.hpp"

namespace orvo_app_test {
namespace {

constexpr const char* kUnshare = "/usr/bin/unshare";
constexpr int kCannotMount = 77;

// Mounts the tmpfs over the data folder's parent, copies the prepared data
// folder in, fills the rest of the disk and becomes the node.
constexpr const char* kScript = R"(
share="$HOME/.local/share"
mount -t tmpfs -o size=16m tmpfs "$share" || exit 77
cp -a "$STAGE/orvochain" "$share/" || exit 2
cat /dev/zero > "$share/fill" 2>/dev/null
exec "$ORVO" --headless --rpc-port "$PORT"
)";

TEST(FullDiskProcessTest, StartUpWithNoSpaceLeftEndsWithAnErrorNamingTheStore) {
  if (!std::filesystem::exists(kUnshare)) GTEST_SKIP() << "no " << kUnshare;
  orvo_test::TempFolder stage;
  orvo_test::TempFolder home;
  build_chain_for_home(stage.path(), 2);
  const auto wallets = data_dir_for_home(stage.path()) / "wallets";
  std::filesystem::create_directories(wallets);
  std::ofstream(wallets / "master_password.txt") << "test-master-password\n";
  std::filesystem::create_directories(home.path() / ".local" / "share");

  const std::string closed = "http://127.0.0.1:" + std::to_string(free_port());
  orvo_test::ChildProcess child(kUnshare, {"--mount", "--propagation", "private", "/bin/sh", "-c", kScript},
                                {{"HOME", home.path().string()},
                                 {"STAGE", (stage.path() / ".local" / "share").string()},
                                 {"ORVO", ORVO_BINARY_PATH},
                                 {"PORT", std::to_string(free_port())},
                                 {"ORVOCHAIN_REGISTRY_URL", closed},
                                 {"ORVOCHAIN_SEED_RPC_URL", closed},
                                 {"ORVOCHAIN_IP_ECHO_URL", closed + "/ip"}},
                                home.path());
  const std::optional<int> status = child.wait_for_exit(60s);
  const std::string err = child.err();
  if (status == kCannotMount || (status == 1 && err.find("unshare: ") != std::string::npos)) {
    GTEST_SKIP() << "no private tmpfs here: " << err;
  }
  ASSERT_EQ(status, 1) << "ended by a signal or still running\n" << err;
  const auto line_start = err.find("Error: ");
  ASSERT_NE(line_start, std::string::npos) << err;
  const std::string line = err.substr(line_start, err.find('\n', line_start) - line_start);
  EXPECT_NE(line.find((data_dir_for_home(home.path()) / "blockchain.db").string()), std::string::npos) << line;
  EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
}

}  // namespace
}  // namespace orvo_app_test
