// Crash safety of the chain store: a child process accepts blocks in a loop and
// is killed with SIGKILL at random instants; after every kill the store must
// open to a consistent chain whose state equals the replay of its blocks, and
// hold every block the child reported as accepted.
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
#include <optional>
#include <random>
#include <thread>

#include "core/chain.hpp"
#include "support/chain_blocks.hpp"
#include "support/temp_folder.hpp"

namespace {

using orvochain_core::Blockchain;
using orvochain_core::u128;

constexpr const char* kChildDbVariable = "ORVO_CHAIN_CRASH_CHILD_DB";
constexpr const char* kProgressFdVariable = "ORVO_CHAIN_CRASH_PROGRESS_FD";

// The child reports its height (8 bytes) once the store is open and after each
// accepted block or run, so the parent can kill it while blocks go in.
void report_height(int fd, std::uint64_t height) { (void)!::write(fd, &height, sizeof height); }

// Blocks go in as a run of three (one write) and then one alone, so every write
// ends at a height of 4k or 4k + 3: a store left at any other height holds
// part of a run.
constexpr std::uint64_t kCycle = 4;
constexpr std::uint64_t kRunLength = 3;

// Accepts blocks until killed: rewards to a fixed miner, and once it is funded
// a transfer in every block; runs of three and single blocks in turn (see
// kCycle), now and then a manual state persist as well.
TEST(ChainCrashChild, AcceptBlocksUntilKilled) {
  const char* db = std::getenv(kChildDbVariable);
  if (db == nullptr) GTEST_SKIP() << "runs only as the crash test's child process";
  auto opened = Blockchain::open(db);
  ASSERT_TRUE(opened) << opened.error().message();
  Blockchain chain = std::move(*opened);
  const char* fd_text = std::getenv(kProgressFdVariable);
  const int progress_fd = fd_text == nullptr ? -1 : std::atoi(fd_text);
  report_height(progress_fd, chain.height());
  std::array<std::uint8_t, 32> secret{};
  secret[31] = 7;
  auto keys = orvochain_crypto::KeyPair::from_private_key(secret);
  ASSERT_TRUE(keys);
  const orvo_test::TestAccount miner{*keys, orvochain_crypto::Address::from_public_key(keys->public_key).text()};
  const std::string recipient = "0x00000000000000000000000000000000000000" + std::string("aa");
  for (std::uint64_t round = 0;; ++round) {
    ASSERT_TRUE(chain.height() % kCycle == 0 || chain.height() % kCycle == kRunLength) << chain.height();
    const std::size_t blocks = chain.height() % kCycle == 0 ? kRunLength : 1;
    const bool funded = chain.state().get_balance(miner.address) > orvochain_core::kUnitsPerOrvo;
    std::vector<std::vector<orvochain_core::Transaction>> txs(blocks);
    for (std::size_t i = 0; funded && i < blocks; ++i) {
      txs[i].push_back(
          orvo_test::signed_transfer(miner, recipient, 1 + (round + i) % 1000, chain.get_nonce(miner.address) + i));
    }
    auto r = chain.add_blocks(orvo_test::make_next_blocks(chain, std::move(txs), miner.address));
    ASSERT_TRUE(r.status) << r.status.error().message();
    ASSERT_EQ(r.accepted, blocks);
    report_height(progress_fd, chain.height());
    if (round % 5 == 0) {
      ASSERT_TRUE(chain.persist_state_now());
    }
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

// The next height the child reports; nullopt once it has ended without one.
std::optional<std::uint64_t> read_height(int fd) {
  std::uint64_t height = 0;
  std::size_t got = 0;
  while (got < sizeof height) {
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(&height) + got, sizeof height - got);
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return height;
}

TEST(ChainCrash, EveryKillLeavesAStoreThatOpensConsistent) {
  orvo_test::TempFolder folder;
  const auto db = folder.path() / "blockchain.db";
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> blocks_before_kill(1, 6);
  std::uniform_int_distribution<int> after_block_ms(0, 40);
  std::uniform_int_distribution<int> startup_ms(250, 700);
  std::uint64_t last_height = 0;

  for (int round = 0; round < 6; ++round) {
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      // Child: become a fresh copy of this binary running only the child test.
      ::close(progress[0]);
      ::setenv(kChildDbVariable, db.c_str(), 1);
      ::setenv(kProgressFdVariable, std::to_string(progress[1]).c_str(), 1);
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
    ::close(progress[1]);
    // Every third round kills at a random instant of start-up (opening or
    // recovering the store). The others wait until the child has accepted a
    // few blocks, then kill it a random moment later, while more go in.
    std::optional<std::uint64_t> reported = last_height;
    if (round % 3 == 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(startup_ms(rng)));
    } else {
      reported = read_height(progress[0]);
      const std::uint64_t wanted = reported.value_or(0) + static_cast<std::uint64_t>(blocks_before_kill(rng));
      while (reported && *reported < wanted) reported = read_height(progress[0]);
      std::this_thread::sleep_for(std::chrono::milliseconds(after_block_ms(rng)));
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Closed only now: a child still writing its progress must not die of
    // SIGPIPE before the kill lands.
    ::close(progress[0]);
    ASSERT_TRUE(reported) << "child ended before reporting its blocks, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended on its own, status " << status;

    if (!std::filesystem::exists(db)) continue;  // killed before it created anything
    auto chain = Blockchain::open(db);
    ASSERT_TRUE(chain) << "round " << round << ": " << chain.error().message();
    SCOPED_TRACE(::testing::Message() << "round " << round << ", height " << chain->height());
    expect_consistent(*chain);
    ASSERT_TRUE(chain->height() % kCycle == 0 || chain->height() % kCycle == kRunLength)
        << "the store holds part of a run of blocks";
    // Every block the child saw accepted was on disk when it died.
    ASSERT_GE(chain->height(), *reported);
    ASSERT_GE(chain->height(), last_height);
    last_height = chain->height();
  }
  EXPECT_GT(last_height, 0u);
}

}  // namespace
