#include "node/mining.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/encoding.hpp"
#include "core/failing_allocator.hpp"
#include "core/header_hash_scope.hpp"
#include "core/reward.hpp"
#include "log_capture.hpp"
#include "support/chain_blocks.hpp"
#include "support/eventually.hpp"
#include "support/temp_folder.hpp"

namespace orvochain_fullnode_wallet::mining {
namespace {

using namespace std::chrono_literals;
using orvochain_core::kUnitsPerOrvo;
using orvo_test::TestAccount;

orvochain_core::SharedBlockchain open_chain(const std::filesystem::path& dir) {
  auto chain = orvochain_core::Blockchain::open(dir / "blockchain.db");
  EXPECT_TRUE(chain) << chain.error().message();
  return std::make_shared<orvo_platform::Mutex<orvochain_core::Blockchain>>(std::move(*chain));
}

using orvo_test::eventually;

struct MiningFixture : ::testing::Test {
  orvo_test::TempFolder dir;
  orvochain_core::SharedBlockchain chain = open_chain(dir.path());
  std::shared_ptr<mempool::Mempool> pool = std::make_shared<mempool::Mempool>();
  orvochain_consensus::SharedConsensus consensus =
      std::make_shared<orvo_platform::Mutex<orvochain_consensus::HybridConsensus>>();
  TestAccount miner = TestAccount::generate();

  MiningContext context(RunFlag flag) {
    return MiningContext{miner.address, std::move(flag), pool, chain, consensus, MiningTimings{5ms, 1ms}};
  }
  std::uint64_t height() { return chain->lock()->height(); }
  bool confirmed(const std::string& id) { return chain->lock()->transaction_index().contains(id); }
};

TEST_F(MiningFixture, MinesEmptyBlocksThatCarryTheRewardAndStopsOnTheFlag) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  // Mined blocks are checked before the chain store is locked: no header hash under its lock.
  const std::uint64_t hashed_under_lock = orvochain_core::header_hashes_in_no_hash_scope();
  {
    MiningThreads threads;
    ASSERT_TRUE(threads.launch(context(flag)));
    ASSERT_TRUE(eventually([&] { return height() >= 3; }));
    flag->store(false);
    ASSERT_TRUE(eventually([&] { return threads.running() == 0; }));
  }
  auto guard = chain->lock();
  const std::uint64_t h = guard->height();
  ASSERT_GE(h, 3u);
  for (std::uint64_t i = 1; i <= h; ++i) {
    EXPECT_EQ(guard->get_block(i)->header.miner, miner.address);
    EXPECT_EQ(guard->get_block(i)->header.merkle_root, orvochain_core::kZeroHash);
  }
  // Acceptance credits the reward; the loop adds no reward transaction.
  EXPECT_EQ(guard->state().get_balance(miner.address), static_cast<orvochain_core::u128>(h) * 50 * kUnitsPerOrvo);
  EXPECT_EQ(orvochain_core::header_hashes_in_no_hash_scope(), hashed_under_lock);
}

// The allocation that fails is the first one made after a header hash has
// begun: inside the proof-of-work search or the checks of a mined block.
std::atomic<std::uint64_t> hashes_before_failure{0};
bool a_header_hash_has_begun() { return orvochain_core::header_hashes_computed() > hashes_before_failure.load(); }
void fail_inside_the_next_header_hash() {
  hashes_before_failure = orvochain_core::header_hashes_computed();
  orvo_test::fail_allocation_once(&a_header_hash_has_begun);
}

// Memory that runs out while a mined block is checked fails that block, with
// its line; the chain store and the pool are untouched, and the block goes in
// once there is memory.
TEST_F(MiningFixture, MinedBlockWhoseChecksRunOutOfMemoryFailsAlone) {
  {
    auto guard = chain->lock();
    orvo_test::mine_empty_blocks(*guard, miner.address, 1);
  }
  auto tx = orvo_test::signed_transfer(miner, TestAccount::generate().address, kUnitsPerOrvo, 0);
  ASSERT_TRUE(pool->add_transaction(tx, 0));
  const auto block = orvo_test::make_next_block(*chain->lock(), {tx}, miner.address);
  const MiningContext c = context(std::make_shared<std::atomic<bool>>(true));
  const std::vector<orvochain_core::Transaction> selected{tx};

  orvo_node_test::LogCapture log;
  fail_inside_the_next_header_hash();
  const MinedBlockOutcome outcome = add_mined_block(c, block, selected);
  const bool never_failed = orvo_test::cancel_allocation_failure();
  const std::string text = log.take();
  EXPECT_FALSE(never_failed);
  EXPECT_EQ(outcome, MinedBlockOutcome::failed);
  EXPECT_TRUE(orvo_node_test::contains(
      text, "❌ Failed to add mined block: Out of memory while checking block - continuing mining"))
      << text;
  EXPECT_EQ(height(), 1u);
  EXPECT_EQ(std::get<0>(pool->get_mempool_stats()), 1u);

  EXPECT_EQ(add_mined_block(c, block, selected), MinedBlockOutcome::added);
  EXPECT_TRUE(confirmed(tx.id));
  EXPECT_EQ(std::get<0>(pool->get_mempool_stats()), 0u);
}

// A pass that runs out of memory (in the search or the checks) costs that
// pass: the loop logs it and goes on mining.
TEST_F(MiningFixture, MiningGoesOnAfterAPassThatRanOutOfMemory) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  MiningThreads threads;
  orvo_node_test::LogCapture log;
  ASSERT_TRUE(threads.launch(context(flag)));
  ASSERT_TRUE(eventually([&] { return height() >= 1; }));
  std::uint64_t before = 0;
  const std::function<bool()> two_more = [&] { return height() >= before + 2; };
  before = height();
  fail_inside_the_next_header_hash();
  EXPECT_TRUE(eventually(two_more));
  EXPECT_FALSE(orvo_test::cancel_allocation_failure());
  EXPECT_EQ(threads.running(), 1u);
  flag->store(false);
  ASSERT_TRUE(eventually([&] { return threads.running() == 0; }));
  const std::string text = log.take();
  EXPECT_TRUE(orvo_node_test::contains(text, "Out of memory while")) << text;
}

// A pass that fails outside the steps that catch their own failures (the
// proof-of-work search, the checks of the mined block) costs that pass too,
// through the loop's guard: the next pass mines. The allocation that fails is
// a copy of a pooled transfer's data, a buffer of a size no other allocation
// of a pass has, on the mining thread: its first copy is made when the pass
// selects from the pool, its second when the pass builds the block.
constexpr std::size_t kDataBytes = 3001;
std::atomic<std::thread::id> mining_thread;
std::atomic<int> data_copies_to_spare{0};
bool copying_the_data_on_the_mining_thread(std::size_t size) {
  return size == kDataBytes && std::this_thread::get_id() == mining_thread.load() &&
         data_copies_to_spare.fetch_sub(1) <= 0;
}

TEST_F(MiningFixture, MiningGoesOnAfterAPassThatFailedOutsideItsOwnChecks) {
  struct Case {
    const char* name;
    int copies_to_spare;
  };
  const Case cases[] = {{"selecting from the pool", 0}, {"building the block", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto flag = std::make_shared<std::atomic<bool>>(true);
    orvo_node_test::LogCapture log;
    // The loop on a thread of the test's own, so that the failure can be aimed at it.
    std::thread loop([ctx = context(flag)] { mining_loop(ctx); });
    mining_thread = loop.get_id();
    // The miner spends a reward it has mined.
    const bool rewarded = eventually([&] { return height() >= 1; });

    auto tx = orvo_test::signed_transfer(miner, TestAccount::generate().address, kUnitsPerOrvo,
                                         chain->lock()->get_nonce(miner.address));
    tx.data.assign(kDataBytes, 0x5a);
    tx.id = tx.calculate_hash();
    EXPECT_TRUE(tx.sign(miner.keys));
    data_copies_to_spare = c.copies_to_spare;
    orvo_test::fail_allocation_once(&copying_the_data_on_the_mining_thread);
    const bool pooled = pool->add_transaction(tx, 0);
    const bool mined = pooled && eventually([&] { return confirmed(tx.id); });
    const bool never_failed = orvo_test::cancel_allocation_failure();
    flag->store(false);
    loop.join();
    const std::string text = log.take();
    if (pooled && !mined) pool->remove_transaction(tx.id);  // the next row starts from an empty pool

    EXPECT_TRUE(rewarded);
    EXPECT_TRUE(pooled);
    EXPECT_FALSE(never_failed);
    EXPECT_TRUE(mined);
    EXPECT_TRUE(orvo_node_test::contains(text, "Mining pass failed: std::bad_alloc - continuing mining")) << text;
  }
}

TEST_F(MiningFixture, PooledTransferIsMinedAndLeavesThePool) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  MiningThreads threads;
  ASSERT_TRUE(threads.launch(context(flag)));
  ASSERT_TRUE(eventually([&] { return height() >= 1; }));  // the miner now holds a reward

  const TestAccount recipient = TestAccount::generate();
  auto tx = orvo_test::signed_transfer(miner, recipient.address, 3 * kUnitsPerOrvo, 0);
  ASSERT_TRUE(pool->add_transaction(tx, 0));
  ASSERT_TRUE(eventually([&] { return confirmed(tx.id); }));
  ASSERT_TRUE(eventually([&] { return std::get<0>(pool->get_mempool_stats()) == 0; }));
  flag->store(false);
  EXPECT_EQ(chain->lock()->state().get_balance(recipient.address), 3 * kUnitsPerOrvo);
}

// One transaction that can never execute must not stall mining: the refused
// block leads to its eviction, and the good transaction beside it is mined.
TEST_F(MiningFixture, UnexecutableTransactionIsEvictedAndMiningGoesOn) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  MiningThreads threads;
  ASSERT_TRUE(threads.launch(context(flag)));
  ASSERT_TRUE(eventually([&] { return height() >= 1; }));

  const TestAccount pauper = TestAccount::generate();  // no account at all
  auto bad = orvo_test::signed_transfer(pauper, miner.address, kUnitsPerOrvo, 0);
  auto good = orvo_test::signed_transfer(miner, pauper.address, kUnitsPerOrvo, 0);
  ASSERT_TRUE(pool->add_transaction(bad, 0));
  ASSERT_TRUE(pool->add_transaction(good, 0));

  ASSERT_TRUE(eventually([&] { return confirmed(good.id); }));
  EXPECT_FALSE(confirmed(bad.id));
  ASSERT_TRUE(eventually([&] { return std::get<0>(pool->get_mempool_stats()) == 0; }));
  const auto before = height();
  ASSERT_TRUE(eventually([&] { return height() > before; }));
  flag->store(false);
}

// A signed transfer of 1 ORVO whose compact encoding is exactly `size` bytes
// (its data pads it out).
orvochain_core::Transaction transfer_of_size(const TestAccount& from, const std::string& to, std::uint64_t nonce,
                                             std::size_t size) {
  auto tx = orvo_test::signed_transfer(from, to, kUnitsPerOrvo, nonce);
  tx.data.assign(size - orvochain_core::encoded_size(tx), 0x5a);
  tx.id = tx.calculate_hash();
  EXPECT_TRUE(tx.sign(from.keys));
  EXPECT_EQ(orvochain_core::encoded_size(tx), size);
  return tx;
}

// Mining takes at most 1,000,000 bytes of pooled transactions per block: two
// that add up to one byte more go into two blocks, two that fill it into one.
TEST_F(MiningFixture, BlockTakesAtMostAMillionBytesFromThePool) {
  const TestAccount first = TestAccount::generate();
  const TestAccount second = TestAccount::generate();
  {
    auto guard = chain->lock();
    orvo_test::mine_empty_blocks(*guard, first.address, 1);
    orvo_test::mine_empty_blocks(*guard, second.address, 1);
  }
  struct Case {
    const char* name;
    std::size_t second_size;
    bool one_block;
  };
  const Case cases[] = {{"one byte over", 400'001, false}, {"exactly full", 400'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto big = transfer_of_size(first, miner.address, chain->lock()->get_nonce(first.address), 600'000);
    auto rest = transfer_of_size(second, miner.address, chain->lock()->get_nonce(second.address), c.second_size);
    ASSERT_TRUE(pool->add_transaction(big, 0));
    ASSERT_TRUE(pool->add_transaction(rest, 0));
    auto flag = std::make_shared<std::atomic<bool>>(true);
    {
      MiningThreads threads;
      ASSERT_TRUE(threads.launch(context(flag)));
      ASSERT_TRUE(eventually([&] { return confirmed(big.id) && confirmed(rest.id); }));
      flag->store(false);
      ASSERT_TRUE(eventually([&] { return threads.running() == 0; }));
    }
    auto guard = chain->lock();
    const auto& index = guard->transaction_index();
    EXPECT_EQ(index.at(big.id).confirmed_at_height == index.at(rest.id).confirmed_at_height, c.one_block);
  }
}

TEST_F(MiningFixture, FindUnexecutableNamesEachBadTransactionAndLeavesTheStateAlone) {
  {
    auto guard = chain->lock();
    orvo_test::mine_empty_blocks(*guard, miner.address, 1);  // 50 ORVO, 99 after the block below
  }
  const TestAccount other = TestAccount::generate();
  auto ok = orvo_test::signed_transfer(miner, other.address, 60 * kUnitsPerOrvo, 0);
  auto overdraws_after_ok = orvo_test::signed_transfer(miner, other.address, 60 * kUnitsPerOrvo, 1);
  auto tampered = orvo_test::signed_transfer(miner, other.address, kUnitsPerOrvo, 2);
  tampered.amount += 1;  // the id no longer matches
  auto unsigned_tx = orvo_test::signed_transfer(miner, other.address, kUnitsPerOrvo, 3);
  unsigned_tx.signature.reset();
  auto confirmed_tx = orvo_test::signed_transfer(miner, other.address, kUnitsPerOrvo, 0);
  {
    auto guard = chain->lock();
    auto block = orvo_test::make_next_block(*guard, {confirmed_tx}, miner.address);
    ASSERT_TRUE(guard->add_block(block));
  }

  auto guard = chain->lock();
  const orvochain_core::State before = guard->state();
  ::testing::internal::CaptureStdout();
  auto bad = find_unexecutable(*guard, {ok, overdraws_after_ok, tampered, unsigned_tx, confirmed_tx, ok});
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(guard->state(), before);
  // A trial that is rolled back prints no trace of the changes it made.
  EXPECT_EQ(printed.find("🔍"), std::string::npos) << printed;

  std::vector<std::string> ids;
  for (const auto& b : bad) ids.push_back(b.id);
  // ok (first) executes; its repeat, the overdraw, the tampered, unsigned and
  // already confirmed ones do not.
  EXPECT_EQ(ids, (std::vector<std::string>{overdraws_after_ok.id, tampered.id, unsigned_tx.id, confirmed_tx.id, ok.id}));
}

TEST(ProofOfWorkStop, SearchGivesUpWhenTheFlagIsDown) {
  orvochain_consensus::HybridConsensus consensus;
  orvochain_core::Block block;
  block.header.height = 1;
  std::atomic<bool> run{false};
  auto r = consensus.mine_block_while(block, run);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  run = true;
  r = consensus.mine_block_while(block, run);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(block.header.hash, *orvochain_core::Block::calculate_header_hash(block.header));
}

}  // namespace
}  // namespace orvochain_fullnode_wallet::mining
