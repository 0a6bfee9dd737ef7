// A full disk, for real: the node's data folder sits on a small tmpfs, filled
// up, mounted in a private mount namespace of the child alone (the mount ends
// with it and nothing else on the machine sees it). Skipped where the test may
// not make mount namespaces.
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
// folder in, fills the disk up to $FREE bytes and becomes the node.
constexpr const char* kScript = R"(
share="$HOME/.local/share"
mount -t tmpfs -o size=16m tmpfs "$share" || exit 77
cp -a "$STAGE/orvochain" "$share/" || exit 2
if [ "$FREE" = 0 ]; then
  cat /dev/zero > "$share/fill" 2>/dev/null
else
  avail=$(df --output=avail -B1 "$share" | tail -n 1)
  head -c $((avail - FREE)) /dev/zero > "$share/fill" || exit 2
fi
exec "$ORVO" --headless --rpc-port "$PORT"
)";

// Starts the node of `home` on a full disk holding a copy of `stage`'s data
// folder and `free` bytes of free space.
std::unique_ptr<orvo_test::ChildProcess> start_on_full_disk(const std::filesystem::path& home,
                                                            const std::filesystem::path& stage, std::size_t free,
                                                            std::uint16_t rpc_port, const Endpoints& endpoints) {
  std::filesystem::create_directories(home / ".local" / "share");
  const auto wallets = data_dir_for_home(stage) / "wallets";
  std::filesystem::create_directories(wallets);
  std::ofstream(wallets / "master_password.txt") << "test-master-password\n";
  return std::make_unique<orvo_test::ChildProcess>(
      kUnshare, std::vector<std::string>{"--mount", "--propagation", "private", "/bin/sh", "-c", kScript},
      orvo_test::ChildProcess::Env{{"HOME", home.string()},
                                   {"STAGE", (stage / ".local" / "share").string()},
                                   {"FREE", std::to_string(free)},
                                   {"ORVO", ORVO_BINARY_PATH},
                                   {"PORT", std::to_string(rpc_port)},
                                   {"ORVOCHAIN_REGISTRY_URL", endpoints.registry},
                                   {"ORVOCHAIN_SEED_RPC_URL", endpoints.seed},
                                   {"ORVOCHAIN_IP_ECHO_URL", endpoints.echo}},
      home, "on-full-disk");
}

bool cannot_mount(std::optional<int> status, const std::string& err) {
  return status == kCannotMount || (status == 1 && err.find("unshare: ") != std::string::npos);
}

TEST(FullDiskProcessTest, StartUpWithNoSpaceLeftEndsWithAnErrorNamingTheStore) {
  if (!std::filesystem::exists(kUnshare)) GTEST_SKIP() << "no " << kUnshare;
  orvo_test::TempFolder stage;
  orvo_test::TempFolder home;
  build_chain_for_home(stage.path(), 2);
  auto child = start_on_full_disk(home.path(), stage.path(), 0, free_port(), Endpoints{});
  const std::optional<int> status = child->wait_for_exit(60s);
  const std::string err = child->err();
  if (cannot_mount(status, err)) {
    GTEST_SKIP() << "no private tmpfs here: " << err;
  }
  ASSERT_EQ(status, 1) << "ended by a signal or still running\n" << err;
  const auto line_start = err.find("Error: ");
  ASSERT_NE(line_start, std::string::npos) << err;
  const std::string line = err.substr(line_start, err.find('\n', line_start) - line_start);
  EXPECT_NE(line.find((data_dir_for_home(home.path()) / "blockchain.db").string()), std::string::npos) << line;
  EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
}

// A sync whose writes outgrow the disk: RocksDB's own info-log writer used to
// end the process here (SIGABRT); now the failed write is logged and the node
// goes on serving, also through its next write.
TEST(FullDiskProcessTest, SyncThatFillsTheDiskLogsTheFailedWriteAndTheNodeGoesOn) {
  if (!std::filesystem::exists(kUnshare)) GTEST_SKIP() << "no " << kUnshare;
  orvo_test::TempFolder home_a;
  orvo_test::TempFolder stage;
  orvo_test::TempFolder home_b;
  build_chain_for_home(home_a.path(), 300);
  {
    // B starts on a store holding the network's genesis block, as after a first start.
    auto a_chain = orvochain_core::Blockchain::open(data_dir_for_home(home_a.path()) / "blockchain.db");
    ASSERT_TRUE(a_chain) << a_chain.error().message();
    auto b_chain = orvochain_core::Blockchain::new_with_genesis(
        data_dir_for_home(stage.path()) / "blockchain.db", *a_chain->get_block(0));
    ASSERT_TRUE(b_chain) << b_chain.error().message();
  }
  NodeProcess a(home_a.path(), Endpoints{}, free_port(), "a");
  ASSERT_TRUE(eventually([&] { return a.height() == 300u; })) << a.process().err();

  Endpoints to_a;
  to_a.seed = a.url();
  const std::uint16_t b_port = free_port();
  // Room for the store to open and take some blocks, not all 300.
  auto b = start_on_full_disk(home_b.path(), stage.path(), 96 * 1024, b_port, to_a);
  const bool failed_write = b->wait_for_output("❌ Failed to add block", 120s);
  if (!b->running() && cannot_mount(b->wait_for_exit(0s), b->err())) GTEST_SKIP() << "no private tmpfs here";
  ASSERT_TRUE(failed_write) << b->err();
  EXPECT_NE(b->err().find("No space left on device"), std::string::npos) << b->err();

  // Still running, and still answering.
  const std::string b_url = "http://127.0.0.1:" + std::to_string(b_port);
  auto info = orvochain_fullnode_wallet::rpc_client::rpc_call_value(test_client(), b_url, "orvo_getBlockchainInfo",
                                                                    Json::array());
  ASSERT_TRUE(info) << info.error().message << "\n" << b->err();
  EXPECT_LT((*info)["height"].get<orvochain_core::u128>(), 300u);
  EXPECT_TRUE(b->running()) << b->err();

  // The next write to the store (a contract deployment) reopens it first. On
  // the still-full disk that fails and is reported; where the failed write
  // left room it may succeed. Either way the node stays up and answers.
  const Json deploy_params = Json::array({"0x0000000000000000000000000000000000000000", "6060", 0, 0});
  auto deployed = orvochain_fullnode_wallet::rpc_client::rpc_call_value(test_client(), b_url, "orvo_deployContract",
                                                                        deploy_params);
  ASSERT_TRUE(deployed) << deployed.error().message << "\n" << b->err();
  if (deployed->contains("error")) {
    EXPECT_NE((*deployed)["error"].get<std::string>().find("No space left on device"), std::string::npos)
        << deployed->dump();
  }
  auto again = orvochain_fullnode_wallet::rpc_client::rpc_call_value(test_client(), b_url, "orvo_getBlockchainInfo",
                                                                     Json::array());
  ASSERT_TRUE(again) << again.error().message << "\n" << b->err();
  EXPECT_TRUE(b->running()) << b->err();
}

}  // namespace
}  // namespace orvo_app_test
