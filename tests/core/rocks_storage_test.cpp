// The chain store on a disk that fills up: RocksDB under a file system whose
// writes fail with "No space left on device" while the test says so. A full
// disk must reach our code as an error (never end the process), and once space
// is back the same running store must take writes again.
#include "core/rocks_storage.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "app/child_process.hpp"
#include "core/chain.hpp"
#include "support/chain_blocks.hpp"
#include "support/eventually.hpp"
#include "support/full_disk_env.hpp"
#include "support/temp_folder.hpp"

namespace {

using orvochain_core::Blockchain;
using orvochain_core::ChainError;
using orvochain_core::RocksStorage;
using orvochain_core::StoragePut;

constexpr std::string_view kNoSpace = "No space left on device";

class FullDiskTest : public ::testing::Test {
 protected:
  std::filesystem::path db_path() const { return folder_.path() / "blockchain.db"; }

  Blockchain open_chain_on_disk() { return open_chain_on_disk(db_path()); }
  Blockchain open_chain_on_disk(const std::filesystem::path& path) {
    auto storage = RocksStorage::open(path, disk_.env());
    EXPECT_TRUE(storage) << storage.error().message();
    auto chain = Blockchain::open(std::unique_ptr<orvochain_core::ChainStorage>(std::move(*storage)));
    EXPECT_TRUE(chain) << chain.error().message();
    return std::move(*chain);
  }

  // After a restart the store at `path` holds the chain as it was left.
  static void expect_restart_finds(const std::filesystem::path& path, const std::vector<orvochain_core::Block>& blocks,
                                   const orvochain_core::State& state) {
    auto reopened = Blockchain::open(path);
    ASSERT_TRUE(reopened) << reopened.error().message();
    EXPECT_EQ(reopened->blocks(), blocks);
    EXPECT_EQ(reopened->state(), state);
  }

  orvo_test::TempFolder folder_;
  orvo_test::FullDiskEnv disk_;
  std::string miner_ = orvo_test::TestAccount::generate().address;
  // A state change of the kind the RPC write methods make.
  std::function<orvochain_core::ChainResult<void>(orvochain_core::State&)> set_miner_balance =
      [this](orvochain_core::State& state) -> orvochain_core::ChainResult<void> {
    state.set_account(miner_, orvochain_core::Account{.balance = 7, .nonce = 0});
    return {};
  };
};

TEST_F(FullDiskTest, OpeningOnAFullDiskFailsWithTheReasonAndTheStoreName) {
  struct Case {
    const char* name;
    bool existing;
  };
  for (const Case c : {Case{"new store", false}, Case{"existing store", true}}) {
    SCOPED_TRACE(c.name);
    orvo_test::TempFolder folder;
    const auto path = folder.path() / "blockchain.db";
    if (c.existing) {
      auto store = RocksStorage::open(path);
      ASSERT_TRUE(store) << store.error().message();
      const StoragePut put{"kept", {1, 2, 3}};
      ASSERT_TRUE((*store)->write_synced(std::span(&put, 1)));
    }
    disk_.set_full(true);
    auto refused = RocksStorage::open(path, disk_.env());
    disk_.set_full(false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ChainError::Kind::DatabaseError);
    EXPECT_NE(refused.error().message().find(path.string()), std::string::npos) << refused.error().message();
    EXPECT_NE(refused.error().message().find(kNoSpace), std::string::npos) << refused.error().message();

    // The failed open damaged nothing: with space back the store opens, and an
    // existing one still holds its record.
    auto store = RocksStorage::open(path, disk_.env());
    ASSERT_TRUE(store) << store.error().message();
    auto kept = (*store)->get("kept");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->has_value(), c.existing);
  }
}

TEST_F(FullDiskTest, WritesFailWhileTheDiskIsFullAndResumeWhenSpaceReturns) {
  std::vector<orvochain_core::Block> accepted;
  orvochain_core::State state;
  {
    Blockchain chain = open_chain_on_disk();
    orvo_test::mine_empty_blocks(chain, miner_, 1);
    const orvochain_core::Block next = orvo_test::make_next_block(chain, {}, miner_);

    disk_.set_full(true);
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto refused = chain.add_block(next);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().kind(), ChainError::Kind::DatabaseError);
      EXPECT_NE(refused.error().message().find(kNoSpace), std::string::npos) << refused.error().message();
      EXPECT_EQ(chain.height(), 1u);
    }

    // Space is back: the next write resumes the store, no restart needed.
    disk_.set_full(false);
    auto added = chain.add_block(next);
    ASSERT_TRUE(added) << added.error().message();
    orvo_test::mine_empty_blocks(chain, miner_, 2);
    ASSERT_EQ(chain.height(), 4u);
    accepted = chain.blocks();
    state = chain.state();
  }
  expect_restart_finds(db_path(), accepted, state);
}

// After a failed write-ahead-log append RocksDB starts a fresh log only when
// its memory table holds data; right after an open or a resume it holds none,
// and the next write went to the failed log writer, whose assertion ended the
// process. Each case brings the store to where its first write fails; then a
// second write on the still-full disk, and one after space returns.
TEST_F(FullDiskTest, AFailedWriteLeavesAStoreThatTheNextWritesCanUse) {
  struct Case {
    const char* name;
    std::function<void(Blockchain&)> before;
  };
  const Case cases[] = {
      {"first write after open", [](Blockchain&) {}},
      {"first write after a failed one and a successful retry",
       [&](Blockchain& chain) {
         const orvochain_core::Block next = orvo_test::make_next_block(chain, {}, miner_);
         disk_.set_full(true);
         ASSERT_FALSE(chain.add_block(next));
         disk_.set_full(false);
         auto added = chain.add_block(next);
         ASSERT_TRUE(added) << added.error().message();
       }},
      {"a state write after open",
       [&](Blockchain& chain) {
         disk_.set_full(true);
         auto refused = chain.apply_state_change(set_miner_balance);
         ASSERT_FALSE(refused);
         EXPECT_NE(refused.error().message().find(kNoSpace), std::string::npos) << refused.error().message();
         disk_.set_full(false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvo_test::TempFolder folder;
    const auto path = folder.path() / "blockchain.db";
    {
      auto seeded = Blockchain::open(path);
      ASSERT_TRUE(seeded) << seeded.error().message();
      orvo_test::mine_empty_blocks(*seeded, miner_, 1);
    }
    std::vector<orvochain_core::Block> accepted;
    orvochain_core::State state;
    {
      Blockchain chain = open_chain_on_disk(path);
      c.before(chain);
      const std::uint64_t height = chain.height();
      const orvochain_core::Block next = orvo_test::make_next_block(chain, {}, miner_);
      disk_.set_full(true);
      for (const char* attempt : {"first failing write", "second write on the still full disk"}) {
        SCOPED_TRACE(attempt);
        auto refused = chain.add_block(next);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), ChainError::Kind::DatabaseError);
        EXPECT_NE(refused.error().message().find(kNoSpace), std::string::npos) << refused.error().message();
        EXPECT_EQ(chain.height(), height);
      }
      disk_.set_full(false);
      auto added = chain.add_block(next);
      ASSERT_TRUE(added) << added.error().message();
      orvo_test::mine_empty_blocks(chain, miner_, 2);
      accepted = chain.blocks();
      state = chain.state();
    }
    expect_restart_finds(path, accepted, state);
  }
}

// A write whose sync failed after its data had reached the disk comes back
// when the store reopens, yet it was reported as failed: the chain in memory
// went on without it. Whatever the next write holds, or when none comes before
// the node stops, the store must then agree with the chain, also after a
// restart: no block, height or state of the failed write may remain.
TEST_F(FullDiskTest, AFailedWriteFoundOnDiskAgainDoesNotCount) {
  struct Case {
    const char* name;
    std::function<void(Blockchain&)> fail;  // a write that fails with its data on disk
    std::function<void(Blockchain&)> next;  // the next write, which succeeds
  };
  auto failing = [&](auto write) {
    disk_.set_syncs_fail(true);
    write();
    disk_.set_syncs_fail(false);
  };
  const Case cases[] = {
      {"a state write after a failed block",
       [&](Blockchain& chain) {
         failing([&] { EXPECT_FALSE(chain.add_block(orvo_test::make_next_block(chain, {}, miner_))); });
       },
       [&](Blockchain& chain) {
         auto changed = chain.apply_state_change(set_miner_balance);
         ASSERT_TRUE(changed) << changed.error().message();
       }},
      {"one block after a failed run of three",
       [&](Blockchain& chain) {
         failing([&] {
           auto run = chain.add_blocks(orvo_test::make_next_blocks(chain, {{}, {}, {}}, miner_));
           EXPECT_EQ(run.accepted, 0u);
           EXPECT_FALSE(run.status);
         });
       },
       [&](Blockchain& chain) { orvo_test::mine_empty_blocks(chain, miner_, 1); }},
      {"no other write before the node stops",
       [&](Blockchain& chain) {
         failing([&] { EXPECT_FALSE(chain.add_block(orvo_test::make_next_block(chain, {}, miner_))); });
       },
       [](Blockchain&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvo_test::TempFolder folder;
    const auto path = folder.path() / "blockchain.db";
    std::vector<orvochain_core::Block> accepted;
    orvochain_core::State state;
    {
      Blockchain chain = open_chain_on_disk(path);
      orvo_test::mine_empty_blocks(chain, miner_, 1);
      const int refused_before = disk_.refused_writes();
      c.fail(chain);
      ASSERT_GT(disk_.refused_writes(), refused_before);
      c.next(chain);
      accepted = chain.blocks();
      state = chain.state();
    }
    expect_restart_finds(path, accepted, state);
    auto raw = RocksStorage::open(path);
    ASSERT_TRUE(raw) << raw.error().message();
    auto beyond = (*raw)->get(orvochain_core::block_key(accepted.size()));
    ASSERT_TRUE(beyond);
    EXPECT_FALSE(beyond->has_value()) << "a block record past the chain's height";
  }
}

// A write fails and so does the put-back of what it touched: both reached the
// disk, neither was synced. The handle that refused the put-back takes no more
// writes; the next write, on a healthy disk, must start on a reopened store.
// After a restart the block written then is there and the failed one is not.
TEST_F(FullDiskTest, AWriteAfterAFailedPutBackStartsOnAReopenedStore) {
  std::vector<orvochain_core::Block> accepted;
  orvochain_core::State state;
  orvochain_core::Block failed;
  {
    Blockchain chain = open_chain_on_disk();
    orvo_test::mine_empty_blocks(chain, miner_, 1);
    failed = orvo_test::make_next_block(chain, {}, miner_);
    disk_.set_log_syncs_fail(true);
    const int refused_before = disk_.refused_writes();
    auto refused = chain.add_block(failed);
    disk_.set_log_syncs_fail(false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(disk_.refused_writes(), refused_before + 2) << "the write's sync and its put-back's";

    const orvochain_core::Block next =
        orvo_test::make_next_block(chain, {}, orvo_test::TestAccount::generate().address);
    ASSERT_EQ(next.header.height, failed.header.height);
    ASSERT_NE(next.header.hash, failed.header.hash);
    auto added = chain.add_block(next);
    ASSERT_TRUE(added) << added.error().message();
    accepted = chain.blocks();
    state = chain.state();
  }
  expect_restart_finds(db_path(), accepted, state);
}

// The same, when the process ends right after the failure is reported, as a
// headless node does when it is killed or stopped by a signal: no later write
// and no close. The child is this test binary again, running only
// FailedWriteChild with the variables below (without them it skips); it ends
// by _exit, which runs no destructor.
constexpr const char* kChildDbVariable = "ORVO_FAILED_WRITE_CHILD_DB";
constexpr const char* kChildWriteVariable = "ORVO_FAILED_WRITE_CHILD_WRITE";        // "block" or "state"
constexpr const char* kChildSyncsVariable = "ORVO_FAILED_WRITE_CHILD_FAILING_SYNCS";  // "one" or "all"
constexpr int kChildWriteFailed = 42;
constexpr std::string_view kChildAccount = "0x00000000000000000000000000000000000000bb";

TEST(FailedWriteChild, FailsOneWriteThenEndsWithoutClosing) {
  const char* db = std::getenv(kChildDbVariable);
  const char* write = std::getenv(kChildWriteVariable);
  const char* syncs = std::getenv(kChildSyncsVariable);
  if (db == nullptr || write == nullptr || syncs == nullptr) GTEST_SKIP() << "runs only as a child process";
  orvo_test::FullDiskEnv disk;
  auto storage = RocksStorage::open(db, disk.env());
  ASSERT_TRUE(storage) << storage.error().message();
  auto chain = Blockchain::open(std::unique_ptr<orvochain_core::ChainStorage>(std::move(*storage)));
  ASSERT_TRUE(chain) << chain.error().message();
  const orvochain_core::Block next = orvo_test::make_next_block(*chain, {}, kChildAccount);
  if (std::string_view(syncs) == "one") {
    disk.fail_next_syncs(1);
  } else {
    disk.set_syncs_fail(true);
  }
  auto set_balance = [](orvochain_core::State& state) -> orvochain_core::ChainResult<void> {
    state.set_account(kChildAccount, orvochain_core::Account{.balance = 7, .nonce = 0});
    return {};
  };
  const auto failed =
      std::string_view(write) == "block" ? chain->add_block(next) : chain->apply_state_change(set_balance);
  // Ends here, as a killed node does: nothing is closed or destroyed.
  ::_exit(!failed && disk.refused_writes() > 0 ? kChildWriteFailed : 1);
}

// A failed sync often leaves the disk able to take the put-back at once: the
// next start finds the store as it was before the failed write. Where the disk
// refuses every sync, it finds the failed write whole: the block with its
// height and state, or the state write.
TEST(FailedWriteThenProcessEnd, TheNextStartFindsTheWriteUndoneOrElseWhole) {
  struct Case {
    const char* name;
    const char* write;
    const char* failing_syncs;
    bool undone;
  };
  const Case cases[] = {
      {"a block, one sync fails", "block", "one", true},
      {"a state write, one sync fails", "state", "one", true},
      {"a block, every sync fails", "block", "all", false},
      {"a state write, every sync fails", "state", "all", false},
  };
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvo_test::TempFolder folder;
    const auto path = folder.path() / "blockchain.db";
    std::vector<orvochain_core::Block> blocks;
    orvochain_core::State state;
    {
      auto chain = Blockchain::open(path);
      ASSERT_TRUE(chain) << chain.error().message();
      orvo_test::mine_empty_blocks(*chain, std::string(kChildAccount), 1);
      blocks = chain->blocks();
      state = chain->state();
    }
    orvo_test::ChildProcess child(self, {"--gtest_filter=FailedWriteChild.*"},
                                  {{kChildDbVariable, path.string()},
                                   {kChildWriteVariable, c.write},
                                   {kChildSyncsVariable, c.failing_syncs}},
                                  folder.path());
    ASSERT_EQ(child.wait_for_exit(std::chrono::minutes(2)), kChildWriteFailed) << child.out() << child.err();

    const bool block_kept = !c.undone && std::string_view(c.write) == "block";
    {
      auto raw = RocksStorage::open(path);
      ASSERT_TRUE(raw) << raw.error().message();
      auto failed_block = (*raw)->get(orvochain_core::block_key(blocks.size()));
      ASSERT_TRUE(failed_block) << failed_block.error().message();
      EXPECT_EQ(failed_block->has_value(), block_kept) << "the failed block's record";
    }
    auto restarted = Blockchain::open(path);
    ASSERT_TRUE(restarted) << restarted.error().message();
    if (c.undone) {
      EXPECT_EQ(restarted->height(), blocks.size() - 1);
      EXPECT_EQ(restarted->blocks(), blocks);
      EXPECT_EQ(restarted->state(), state);
    } else if (block_kept) {
      ASSERT_EQ(restarted->height(), blocks.size());
      EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), restarted->blocks().begin()));
      auto replayed = Blockchain::replay_blocks(restarted->blocks());
      ASSERT_TRUE(replayed) << replayed.error().message();
      EXPECT_EQ(restarted->state(), *replayed);
    } else {
      EXPECT_EQ(restarted->blocks(), blocks);
      state.set_account(kChildAccount, orvochain_core::Account{.balance = 7, .nonce = 0});
      EXPECT_EQ(restarted->state(), state);
    }
  }
}

// A write fails; the store is reopened before the next one, and while the disk
// is still full that reopen fails too. Reads go on all along, also from another
// thread, and the write after space returns succeeds.
TEST_F(FullDiskTest, AStoreThatCannotReopenYetStaysReadable) {
  auto opened = RocksStorage::open(db_path(), disk_.env());
  ASSERT_TRUE(opened) << opened.error().message();
  RocksStorage& store = **opened;
  const StoragePut kept{"kept", {1, 2, 3}};
  const StoragePut next{"next", {4}};
  ASSERT_TRUE(store.write_synced(std::span(&kept, 1)));

  std::atomic<int> reads{0};
  std::atomic<int> bad_reads{0};
  std::jthread reader([&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      auto value = store.get(kept.key);
      if (!value || *value != std::optional(kept.value)) ++bad_reads;
      ++reads;
    }
  });
  disk_.set_full(true);
  for (const char* attempt : {"failing write", "failing reopen"}) {
    SCOPED_TRACE(attempt);
    auto refused = store.write_synced(std::span(&next, 1));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find(kNoSpace), std::string::npos) << refused.error().message();
  }
  const int reads_before = reads.load();
  EXPECT_TRUE(orvo_test::eventually([&] { return reads.load() >= reads_before + 3; }));
  auto absent = store.get(next.key);
  ASSERT_TRUE(absent) << absent.error().message();
  EXPECT_FALSE(absent->has_value());

  disk_.set_full(false);
  auto written = store.write_synced(std::span(&next, 1));
  reader.request_stop();
  reader.join();
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(bad_reads.load(), 0);
  auto present = store.get(next.key);
  ASSERT_TRUE(present) << present.error().message();
  EXPECT_EQ(*present, std::optional(next.value));
}

// Every open starts a fresh write-ahead log, and RocksDB dropped the old ones
// only when they held data; an empty one stayed for good (a node opens its
// store twice per start, so 20 starts left 34). Starts with and without writes.
TEST(RocksStorageFiles, WriteAheadLogsDoNotPileUpAcrossStarts) {
  orvo_test::TempFolder folder;
  const auto path = folder.path() / "blockchain.db";
  const std::string miner = orvo_test::TestAccount::generate().address;
  auto logs = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      if (entry.path().extension() == ".log") ++count;
    }
    return count;
  };
  for (int start = 0; start < 20; ++start) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(Blockchain::holds_chain(path));
    auto chain = Blockchain::open(path);
    ASSERT_TRUE(chain) << chain.error().message();
    if (start % 4 == 0) orvo_test::mine_empty_blocks(*chain, miner, 1);
    EXPECT_LE(logs(), 2);
  }
  EXPECT_LE(logs(), 2);
  auto reopened = Blockchain::open(path);
  ASSERT_TRUE(reopened) << reopened.error().message();
  EXPECT_EQ(reopened->height(), 5u);
}

// RocksDB's own info logger added a LOG file per start; the store writes none
// and trims what older versions left to a few.
TEST_F(FullDiskTest, InfoLogFilesDoNotPileUp) {
  auto info_logs = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(db_path())) {
      if (entry.path().filename().string().starts_with("LOG")) ++count;
    }
    return count;
  };
  for (int start = 0; start < 5; ++start) ASSERT_TRUE(RocksStorage::open(db_path()));
  EXPECT_EQ(info_logs(), 0);

  for (int i = 0; i < 27; ++i) std::ofstream(db_path() / ("LOG.old.16" + std::to_string(100000 + i))) << "old\n";
  std::ofstream(db_path() / "LOG") << "old\n";
  for (int start = 0; start < 5; ++start) ASSERT_TRUE(RocksStorage::open(db_path()));
  EXPECT_LE(info_logs(), 3);
  EXPECT_TRUE(std::filesystem::exists(db_path() / "LOG.old.16100026"));  // the newest are kept
}

}  // namespace
