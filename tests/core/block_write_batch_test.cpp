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

// A run of blocks (add_blocks) is one batch: the blocks, the height of the
// last and the snapshot after it. A refused block ends the run after the
// blocks before it went in; a refused write keeps nothing of the run.
TEST(BlockWriteBatches, RunsGoInWholeOrUpToTheirFirstRefusedBlock) {
  orvo_test::TempFolder folder;
  const auto db = folder.path() / "blockchain.db";
  auto log = std::make_shared<WriteLog>();
  Blockchain chain = open_recorded(db, log);
  const TestAccount miner = TestAccount::generate();
  const TestAccount other = TestAccount::generate();
  const TestAccount third = TestAccount::generate();
  orvo_test::mine_empty_blocks(chain, miner.address, 1);
  auto pay = [](const TestAccount& from, const TestAccount& to, orvochain_core::u128 amount, std::uint64_t nonce) {
    return orvo_test::signed_transfer(from, to.address, amount, nonce);
  };
  auto keys_of_last_batch = [&] {
    std::vector<std::string> keys;
    const auto written = log->written();
    for (const auto& put : written.back()) keys.push_back(put.key);
    return keys;
  };

  const auto t1 = pay(miner, other, 10 * kOrvo, 0);
  auto run = orvo_test::make_next_blocks(chain, {{t1}, {}, {pay(miner, other, 5 * kOrvo, 1)}}, miner.address);
  const auto blocks_before = chain.blocks();
  const auto state_before = chain.state();
  const auto index_before = chain.transaction_index();
  log->refuse_after(0);
  auto refused = chain.add_blocks(run);
  log->allow();
  EXPECT_EQ(refused.accepted, 0u);
  ASSERT_FALSE(refused.status);
  EXPECT_EQ(refused.status.error().kind(), orvochain_core::ChainError::Kind::DatabaseError);
  EXPECT_TRUE(chain.blocks() == blocks_before);
  EXPECT_TRUE(chain.state() == state_before);
  EXPECT_TRUE(chain.transaction_index() == index_before);

  auto whole = chain.add_blocks(run);
  ASSERT_TRUE(whole.status) << whole.status.error().message();
  EXPECT_EQ(whole.accepted, 3u);
  EXPECT_EQ(keys_of_last_batch(),
            (std::vector<std::string>{"block_2", "block_3", "block_4", "blockchain_height", "state_snapshot"}));

  struct Case {
    const char* name;
    std::vector<std::vector<orvochain_core::Transaction>> txs;
    std::size_t accepted;
    const char* detail_has;
  };
  const auto repeated = pay(miner, third, 1, 2);
  const Case cases[] = {
      {"a transfer repeated from earlier in the run", {{repeated}, {pay(other, third, 2, 0)}, {repeated}, {}}, 2,
       "already confirmed"},
      // The refused block's first transfer went through before its second failed.
      {"a block that overdraws after a valid transfer",
       {{pay(third, other, 1, 0)}, {pay(other, third, 1, 1), pay(other, miner, 1000 * kOrvo, 2)}}, 1,
       "Insufficient"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t height_before = chain.height();
    const std::size_t batches_before = log->written().size();
    auto r = chain.add_blocks(orvo_test::make_next_blocks(chain, c.txs, miner.address));
    EXPECT_EQ(r.accepted, c.accepted);
    ASSERT_FALSE(r.status);
    EXPECT_NE(r.status.error().message().find(c.detail_has), std::string::npos) << r.status.error().message();
    EXPECT_EQ(chain.height(), height_before + c.accepted);
    EXPECT_EQ(log->written().size(), batches_before + 1);
    EXPECT_EQ(keys_of_last_batch().size(), c.accepted + 2);
    auto replayed = Blockchain::replay_blocks(chain.blocks());
    ASSERT_TRUE(replayed);
    EXPECT_TRUE(chain.state() == *replayed) << "the refused block left part of its changes";
  }
  orvo_test::expect_block_batches_whole(log->written());

  const auto blocks_now = chain.blocks();
  const auto state_now = chain.state();
  { Blockchain closing = std::move(chain); }
  auto reopened = Blockchain::open(db);
  ASSERT_TRUE(reopened) << reopened.error().message();
  EXPECT_TRUE(reopened->blocks() == blocks_now);
  EXPECT_TRUE(reopened->state() == state_now);
}

}  // namespace
