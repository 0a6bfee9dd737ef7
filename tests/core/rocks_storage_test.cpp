// The chain store on a disk that fills up: RocksDB under a file system whose
// writes fail with "No space left on device" while the test says so. A full
// disk must reach our code as an error (never end the process), and once space
// is back the same running store must take writes again.
#include "core/rocks_storage.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/chain.hpp"
#include "support/chain_blocks.hpp"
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

  Blockchain open_chain_on_disk() {
    auto storage = RocksStorage::open(db_path(), disk_.env());
    EXPECT_TRUE(storage) << storage.error().message();
    auto chain = Blockchain::open(std::unique_ptr<orvochain_core::ChainStorage>(std::move(*storage)));
    EXPECT_TRUE(chain) << chain.error().message();
    return std::move(*chain);
  }

  orvo_test::TempFolder folder_;
  orvo_test::FullDiskEnv disk_;
  std::string miner_ = orvo_test::TestAccount::generate().address;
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
  auto reopened = Blockchain::open(db_path());
  ASSERT_TRUE(reopened) << reopened.error().message();
  EXPECT_EQ(reopened->blocks(), accepted);
  EXPECT_EQ(reopened->state(), state);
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
