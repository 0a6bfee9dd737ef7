// Crash safety of the chain store: a child process accepts blocks in a loop and
// is killed with SIGKILL at random instants; after every kill the store must
// open to a consistent chain whose state equals the replay of its blocks.
//
// The child is this test binary itself, re-executed with a filter that selects
// ChainCrashChild and an environment variable naming the database; without
// that variable the child test skips.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "core/chain.hpp"
#include "support/chain_blocks.hpp"
#include "support/temp_folder.hpp"

namespace {

using orvochain_core::Blockchain;
using orvochain_core::u128;

constexpr const char* kChildDbVariable = "ORVO_CHAIN_CRASH_CHILD_DB";
constexpr const char* kReadyFdVariable = "ORVO_CHAIN_CRASH_READY_FD";

// Accepts blocks until killed: rewards to a fixed miner, and once it is funded
// a transfer in every block, now and then a manual state persist as well.
TEST(ChainCrashChild, AcceptBlocksUntilKilled) {
  const char* db = std::getenv(kChildDbVariable);
  if (db == nullptr) GTEST_SKIP() << "runs only as the crash test's child process";
  auto opened = Blockchain::open(db);
  ASSERT_TRUE(opened) << opened.error().message();
  Blockchain chain = std::move(*opened);
  // Tell the parent the store is open, so its kills land while blocks go in.
  if (const char* fd = std::getenv(kReadyFdVariable)) {
    const char byte = 1;
    (void)!::write(std::atoi(fd), &byte, 1);
    ::close(std::atoi(fd));
  }
  std::array<std::uint8_t, 32> secret{};
  secret[31] = 7;
  auto keys = orvochain_crypto::KeyPair::from_private_key(secret);
  ASSERT_TRUE(keys);
  const orvo_test::TestAccount miner{*keys, orvochain_crypto::Address::from_public_key(keys->public_key).text()};
  const std::string recipient = "0x00000000000000000000000000000000000000" + std::string("aa");
  for (std::uint64_t round = 0;; ++round) {
    std::vector<orvochain_core::Transaction> txs;
    if (chain.state().get_balance(miner.address) > orvochain_core::kUnitsPerOrvo) {
      txs.push_back(orvo_test::signed_transfer(miner, recipient, 1 + round % 1000, chain.get_nonce(miner.address)));
    }
    auto r = chain.add_block(orvo_test::make_next_block(chain, std::move(txs), miner.address));
    ASSERT_TRUE(r) << r.error().message();
    if (round % 5 == 0) ASSERT_TRUE(chain.persist_state_now());
  }
}

void expect_consistent(const Blockchain& chain) {
  const auto& blocks = chain.blocks();
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    ASSERT_EQ(blocks[i].header.height, i);
    ASSERT_EQ(blocks[i].header.previous_hash, blocks[i - 1].header.hash);
  }
  auto replayed = Blockchain::replay_blocks(blocks);
  ASSERT_TRUE(replayed) << replayed.error().message();
  ASSERT_TRUE(*replayed == chain.state()) << "state differs from the replay of " << blocks.size() << " blocks";
  for (const auto& block : blocks) {
    for (const auto& tx : block.transactions) ASSERT_TRUE(chain.get_transaction_confirmation(tx.id));
  }
}

TEST(ChainCrash, EveryKillLeavesAStoreThatOpensConsistent) {
  orvo_test::TempFolder folder;
  const auto db = folder.path() / "blockchain.db";
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> running_ms(0, 250);
  std::uniform_int_distribution<int> startup_ms(250, 700);
  std::uint64_t last_height = 0;
  int rounds_with_progress = 0;

  for (int round = 0; round < 6; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      // Child: become a fresh copy of this binary running only the child test.
      ::close(ready[0]);
      ::setenv(kChildDbVariable, db.c_str(), 1);
      ::setenv(kReadyFdVariable, std::to_string(ready[1]).c_str(), 1);
      const int devnull = ::open("/dev/null", O_WRONLY);
      if (devnull >= 0) {
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(devnull, STDERR_FILENO);
      }
      char filter[] = "--gtest_filter=ChainCrashChild.*";
      char self[] = "/proc/self/exe";
      char* argv[] = {self, filter, nullptr};
      ::execv(self, argv);
      ::_exit(127);
    }
    ::close(ready[1]);
    // Every third round kills at a random instant of start-up (opening or
    // recovering the store); the others once the store is open, while blocks go in.
    bool opened = true;
    int delay = startup_ms(rng);
    if (round % 3 != 2) {
      char byte = 0;
      opened = ::read(ready[0], &byte, 1) == 1;
      delay = running_ms(rng);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Closed only now: a child that opens the store during a start-up round must
    // not die of SIGPIPE on its ready byte before the kill lands.
    ::close(ready[0]);
    ASSERT_TRUE(opened) << "child ended before opening the store, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended on its own, status " << status;

    if (!std::filesystem::exists(db)) continue;  // killed before it created anything
    auto chain = Blockchain::open(db);
    ASSERT_TRUE(chain) << "round " << round << ": " << chain.error().message();
    SCOPED_TRACE(::testing::Message() << "round " << round << ", height " << chain->height());
    expect_consistent(*chain);
    ASSERT_GE(chain->height(), last_height);
    if (chain->height() > last_height) ++rounds_with_progress;
    last_height = chain->height();
  }
  EXPECT_GT(rounds_with_progress, 0) << "the child never got a block in; the test exercised nothing";
}

}  // namespace
