// How blocks reach the disk, batch by batch: every write that stores a block
// also stores its height and the state after it, and an operation whose write is
// refused leaves no part of its block behind, on disk or in memory.
#include <gtest/gtest.h>

#include "core/chain.hpp"
#include "core/rocks_storage.hpp"
#include "support/chain_blocks.hpp"
#include "support/recording_storage.hpp"
#include "support/temp_folder.hpp"

namespace {

using orvochain_core::Blockchain;
using orvo_test::TestAccount;
using orvo_test::WriteLog;

constexpr orvochain_core::u128 kOrvo = orvochain_core::kUnitsPerOrvo;

Blockchain open_recorded(const std::filesystem::path& db, std::shared_ptr<WriteLog> log) {
  auto chain = Blockchain::open(orvo_test::recording_rocks_storage(db, std::move(log)));
  EXPECT_TRUE(chain) << chain.error().message();
  return std::move(*chain);
}

TEST(BlockWriteBatches, EveryWriterStoresBlocksWithTheirHeightAndSnapshot) {
  orvo_test::TempFolder folder;
  const TestAccount miner = TestAccount::generate();
  const TestAccount other = TestAccount::generate();

  // A local genesis, rewards, transfers both ways, and a snapshot on its own.
  auto log = std::make_shared<WriteLog>();
  Blockchain chain = open_recorded(folder.path() / "local.db", log);
  orvo_test::mine_empty_blocks(chain, miner.address, 2);
  auto out1 = orvo_test::signed_transfer(miner, other.address, 30 * kOrvo, 0);
  auto out2 = orvo_test::signed_transfer(miner, other.address, 5 * kOrvo, 1);
  ASSERT_TRUE(chain.add_block(orvo_test::make_next_block(chain, {out1, out2}, other.address)));
  ASSERT_TRUE(chain.persist_state_now());
  auto back = orvo_test::signed_transfer(other, miner.address, 1 * kOrvo, 0);
  ASSERT_TRUE(chain.add_block(orvo_test::make_next_block(chain, {back}, miner.address)));
  ASSERT_EQ(chain.height(), 4u);
  orvo_test::expect_block_batches_whole(log->written());

  // A chain on a peer's genesis block, continued with the same blocks.
  auto peer_log = std::make_shared<WriteLog>();
  auto copied = Blockchain::new_with_genesis(orvo_test::recording_rocks_storage(folder.path() / "peer.db", peer_log),
                                             *chain.get_block(0));
  ASSERT_TRUE(copied) << copied.error().message();
  for (std::uint64_t h = 1; h <= chain.height(); ++h) ASSERT_TRUE(copied->add_block(*chain.get_block(h)));
  EXPECT_TRUE(copied->state() == chain.state());
  orvo_test::expect_block_batches_whole(peer_log->written());
}

// The disk takes the next `allowed` batches and refuses the rest: however the
// block's records are split, the block is on disk whole exactly when add_block
// says it was accepted, and the chain reopens to what was in memory.
TEST(BlockWriteBatches, RefusedWriteLeavesNoPartOfTheBlock) {
  orvo_test::TempFolder folder;
  const auto db = folder.path() / "blockchain.db";
  const TestAccount miner = TestAccount::generate();
  const TestAccount other = TestAccount::generate();
  {
    auto funded = Blockchain::open(db);
    ASSERT_TRUE(funded);
    orvo_test::mine_empty_blocks(*funded, miner.address, 2);
  }
  for (std::size_t allowed : {0u, 1u, 2u}) {
    SCOPED_TRACE(::testing::Message() << allowed << " batches allowed");
    auto log = std::make_shared<WriteLog>();
    Blockchain chain = open_recorded(db, log);
    const std::uint64_t height = chain.height();
    const auto blocks_before = chain.blocks();
    const auto state_before = chain.state();
    const auto index_before = chain.transaction_index();
    auto tx = orvo_test::signed_transfer(miner, other.address, kOrvo, chain.get_nonce(miner.address));
    auto block = orvo_test::make_next_block(chain, {tx}, miner.address);

    log->refuse_after(allowed);
    const bool added = chain.add_block(std::move(block)).has_value();
    log->allow();
    EXPECT_EQ(added, log->refused_count() == 0);
    if (added) {
      EXPECT_EQ(chain.height(), height + 1);
    } else {
      EXPECT_EQ(chain.height(), height);
      EXPECT_TRUE(chain.blocks() == blocks_before);
      EXPECT_TRUE(chain.state() == state_before) << "the refused block changed the state";
      EXPECT_TRUE(chain.transaction_index() == index_before) << "the refused block changed the index";
    }
    const auto blocks_now = chain.blocks();
    const auto state_now = chain.state();
    { Blockchain closing = std::move(chain); }

    {
      auto raw = orvochain_core::RocksStorage::open(db);
      ASSERT_TRUE(raw);
      auto record = (*raw)->get(orvochain_core::block_key(height + 1));
      ASSERT_TRUE(record);
      EXPECT_EQ(record->has_value(), added) << "the block's record and add_block's answer disagree";
    }
    auto reopened = Blockchain::open(db);
    ASSERT_TRUE(reopened) << reopened.error().message();
    EXPECT_EQ(reopened->height(), blocks_now.size() - 1);
    EXPECT_TRUE(reopened->blocks() == blocks_now);
    EXPECT_TRUE(reopened->state() == state_now) << "the state on disk is not the one in memory";
  }
}

}  // namespace
