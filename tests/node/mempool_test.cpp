/*
 * Tests of the transaction pool: the fee-rate arithmetic and index keys, selection order by rate
 * and then admission second, the size budget that stops selection, admission refusals, totals on
 * removal, and use from two threads. The helpers build transactions with plain ids or a padded
 * exact size. A manual clock lets a test set the second each transaction is admitted at. Selection
 * leaves the pool unchanged, so the tests read the same pool repeatedly.
 */
#include "node/mempool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "core/encoding.hpp"
#include "support/scoped_log_filter.hpp"

namespace {

using orvochain_core::Transaction;
using orvochain_fullnode_wallet::mempool::fee_index_key;
using orvochain_fullnode_wallet::mempool::fee_rate;
using orvochain_fullnode_wallet::mempool::kBlockSizeBudget;
using orvochain_fullnode_wallet::mempool::Mempool;
using orvochain_fullnode_wallet::mempool::MempoolEntry;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Pads the decimal digits of n with zeros to 40 characters after "0x". For example, addr(7) is
// "0x" followed by 39 zeros and a 7.
std::string addr(int n) {
  std::string hex = std::to_string(n);
  return "0x" + std::string(40 - hex.size(), '0') + hex;
}

// The pool keys by the stored id and never recomputes it, so plain ids will do.
Transaction tx(std::string id, int from, std::uint64_t nonce, orvochain_core::u128 amount = 5,
               std::optional<int> to = 99) {
  Transaction t;
  t.id = std::move(id);
  t.from = addr(from);
  if (to) t.to = addr(*to);
  t.nonce = nonce;
  t.amount = amount;
  return t;
}

// A transaction whose compact encoding is exactly `size` bytes.
Transaction tx_of_size(std::string id, int from, std::uint64_t size) {
  Transaction t = tx(std::move(id), from, 0);
  const std::size_t base = orvochain_core::encoded_size(t);
  // size must be at least the encoding with empty data, base. The padding bytes make up the
  // difference, and the check below confirms the result lands on size exactly.
  t.data.assign(size - base, 0xab);
  EXPECT_EQ(orvochain_core::encoded_size(t), size);
  return t;
}

struct ManualClock {
  // A shared pointer, so the Clock returned by fn reads the same counter the test later stores
  // into. Admissions start at second 1000 unless a test stores another value.
  std::shared_ptr<std::atomic<std::uint64_t>> now = std::make_shared<std::atomic<std::uint64_t>>(1000);
  // Each call captures its own copy of the pointer, so the returned function does not depend on
  // this ManualClock staying alive.
  Mempool::Clock fn() const {
    auto n = now;
    return [n] { return n->load(); };
  }
};

std::vector<std::string> ids(const std::vector<Transaction>& txs) {
  std::vector<std::string> out;
  for (const auto& t : txs) out.push_back(t.id);
  return out;
}

// The cases fit fee times 1000 over size, truncated, with zero size giving 0 and overflow capping
// at kU64Max. For example, 1/3 gives 333 and 7/1000 gives 7.
TEST(MempoolFeeRate, RatesAndKeys) {
  struct Case {
    std::uint64_t fee, size, rate;
  } cases[] = {
      {0, 0, 0}, {5, 0, 0}, {1, 3, 333}, {0, 200, 0}, {7, 1000, 7}, {kU64Max, 100, kU64Max}, {kU64Max, 1, kU64Max},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fee << "/" << c.size);
    EXPECT_EQ(fee_rate(c.fee, c.size), c.rate);
  }
  MempoolEntry saturated{Transaction{}, kU64Max, 42, 100};
  // The first part of the key runs opposite to the rate: the highest rate gives 0 and a zero rate
  // gives kU64Max. Ascending key order therefore puts the richest entries first. The entry's third
  // field is the key's second part.
  EXPECT_EQ(fee_index_key(saturated), std::make_pair(std::uint64_t{0}, std::uint64_t{42}));
  MempoolEntry free_entry{Transaction{}, 0, 42, 100};
  EXPECT_EQ(fee_index_key(free_entry), std::make_pair(kU64Max, std::uint64_t{42}));
}

TEST(Mempool, SelectsByRateThenOldestSecondAndKeepsEqualKeys) {
  ManualClock clock;
  Mempool pool(clock.fn());
  // Seconds at admission: late-free 2000, the two early-free and rich 1000, modest 3000.
  clock.now->store(2000);
  ASSERT_TRUE(pool.add_transaction(tx("late-free", 1, 0), 0));
  clock.now->store(1000);
  ASSERT_TRUE(pool.add_transaction(tx("early-free-a", 2, 0), 0));
  ASSERT_TRUE(pool.add_transaction(tx("early-free-b", 3, 0), 0));  // same key as early-free-a
  ASSERT_TRUE(pool.add_transaction(tx("rich", 4, 0), 1'000'000));
  clock.now->store(3000);
  ASSERT_TRUE(pool.add_transaction(tx("modest", 5, 0), 1'000));

  auto selected = ids(pool.get_pending_transactions(kBlockSizeBudget));
  ASSERT_EQ(selected.size(), 5u);
  EXPECT_EQ(selected[0], "rich");
  EXPECT_EQ(selected[1], "modest");
  // The two sharing a key come next in either order, then the later second.
  EXPECT_TRUE((selected[2] == "early-free-a" && selected[3] == "early-free-b") ||
              (selected[2] == "early-free-b" && selected[3] == "early-free-a"));
  EXPECT_EQ(selected[4], "late-free");

  // Selection takes nothing out.
  auto [count, size, fees] = pool.get_mempool_stats();
  EXPECT_EQ(count, 5u);
  // Only rich and modest pay: 1,000,000 + 1,000. The zero-fee entries add nothing.
  EXPECT_EQ(fees, 1'001'000u);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(pool.get_pending_transactions(kBlockSizeBudget).size(), 5u);

  // The window's list: the same order, cut at its limit, with the pool's fees.
  const auto first = pool.first_entries(2);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].transaction.id, "rich");
  EXPECT_EQ(first[0].fee, 1'000'000u);
  EXPECT_EQ(first[1].transaction.id, "modest");
  EXPECT_EQ(pool.first_entries(100).size(), 5u);
  EXPECT_TRUE(pool.first_entries(0).empty());
}

// All three have a zero fee, so they are ordered by the seconds 1, 2 and 3 alone.
TEST(Mempool, SelectionStopsAtTheFirstTransactionThatDoesNotFit) {
  ManualClock clock;
  Mempool pool(clock.fn());
  clock.now->store(1);
  ASSERT_TRUE(pool.add_transaction(tx_of_size("big", 1, 600'000), 0));
  clock.now->store(2);
  ASSERT_TRUE(pool.add_transaction(tx_of_size("bigger", 2, 500'000), 0));
  clock.now->store(3);
  ASSERT_TRUE(pool.add_transaction(tx_of_size("small", 3, 300), 0));

  // big (600,000) leaves 400,000 of the budget. bigger (500,000) does not fit, so selection stops
  // there, and small is skipped although it would fit.
  EXPECT_EQ(ids(pool.get_pending_transactions(1'000'000)), std::vector<std::string>{"big"});
  // A transaction that fills the remaining budget exactly is taken.
  EXPECT_EQ(ids(pool.get_pending_transactions(1'100'000)), (std::vector<std::string>{"big", "bigger"}));
  EXPECT_EQ(ids(pool.get_pending_transactions(1'100'300)), (std::vector<std::string>{"big", "bigger", "small"}));
  // The budget is one byte short of the first entry, so nothing is taken.
  EXPECT_TRUE(pool.get_pending_transactions(599'999).empty());
  EXPECT_TRUE(Mempool().get_pending_transactions(kBlockSizeBudget).empty());
}

TEST(Mempool, AdmissionRefusals) {
  Mempool pool;
  ASSERT_TRUE(pool.add_transaction(tx("first", 1, 7), 0));

  struct Case {
    const char* name;
    Transaction t;
  } refused[] = {
      {"duplicate id", tx("first", 2, 1)},
      {"to itself", tx("self", 3, 0, 5, 3)},
      {"zero amount", tx("zero", 4, 0, 0)},
      {"same sender and nonce", tx("again", 1, 7, 99, 50)},
      {"larger than a block", tx_of_size("huge", 5, 1'000'001)},
  };
  for (auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(pool.add_transaction(c.t, 0));
  }
  // After every refusal, "first" is still the only entry.
  EXPECT_EQ(std::get<0>(pool.get_mempool_stats()), 1u);

  // Same nonce from another sender, no recipient, and one of a whole block's
  // 1,000,000 bytes are fine.
  EXPECT_TRUE(pool.add_transaction(tx("other-sender", 2, 7), 0));
  EXPECT_TRUE(pool.add_transaction(tx("no-recipient", 6, 0, 5, std::nullopt), 0));
  EXPECT_TRUE(pool.add_transaction(tx_of_size("fits", 7, 1'000'000), 0));
  EXPECT_EQ(std::get<0>(pool.get_mempool_stats()), 4u);
  EXPECT_TRUE(pool.validate_transaction(tx("fresh", 8, 0)));
  // validate_transaction applies the same sender-and-nonce refusal as admission.
  EXPECT_FALSE(pool.validate_transaction(tx("dup-nonce", 1, 7)));
}

TEST(Mempool, RemovalKeepsTotalsConsistentAndFeesSaturate) {
  Mempool pool;
  // a's fee plus b's 100 would wrap to 89, so the total stays at kU64Max instead.
  ASSERT_TRUE(pool.add_transaction(tx("a", 1, 0), kU64Max - 10));
  ASSERT_TRUE(pool.add_transaction(tx("b", 2, 0), 100));
  auto [count, size, fees] = pool.get_mempool_stats();
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(fees, kU64Max);  // saturated, not wrapped to 89

  // The pool's size total is taken from encoded_size, so an identical copy of b gives the size
  // expected once b is alone.
  const std::uint64_t size_b = orvochain_core::encoded_size(tx("b", 2, 0));
  pool.remove_transaction("a");
  auto [count1, size1, fees1] = pool.get_mempool_stats();
  EXPECT_EQ(count1, 1u);
  EXPECT_EQ(size1, size_b);
  EXPECT_EQ(fees1, 10u);  // the saturated total minus a's fee: saturation loses, never wraps

  pool.remove_transaction("a");  // only warns
  EXPECT_EQ(pool.get_mempool_stats(), std::make_tuple(std::size_t{1}, size_b, std::uint64_t{10}));
  pool.remove_transaction("b");
  EXPECT_EQ(pool.get_mempool_stats(), std::make_tuple(std::size_t{0}, std::uint64_t{0}, std::uint64_t{0}));
  EXPECT_TRUE(pool.get_pending_transactions(kBlockSizeBudget).empty());

  // A removed transaction's sender and nonce may come back.
  EXPECT_TRUE(pool.add_transaction(tx("b2", 2, 0), 0));
}

// x and y share fee 0 and second 1000, so they have equal keys. Removing x must not remove y's
// index entry with it.
TEST(Mempool, RemovingOneOfTwoEqualKeysKeepsTheOther) {
  ManualClock clock;
  Mempool pool(clock.fn());
  ASSERT_TRUE(pool.add_transaction(tx("x", 1, 0), 0));
  ASSERT_TRUE(pool.add_transaction(tx("y", 2, 0), 0));
  pool.remove_transaction("x");
  EXPECT_EQ(ids(pool.get_pending_transactions(kBlockSizeBudget)), std::vector<std::string>{"y"});
}

TEST(Mempool, ConcurrentAdmissionSelectionAndRemoval) {
  // The selection loop below would flood the log.
  const orvo_test::ScopedLogFilter quiet("orvochain_fullnode_wallet::mempool=off");
  Mempool pool;
  std::atomic<bool> done{false};
  std::thread miner([&] {
    while (!done.load()) {
      // Selects and then removes, as a miner would, while the main thread is still adding.
      for (const auto& t : pool.get_pending_transactions(kBlockSizeBudget)) pool.remove_transaction(t.id);
      std::this_thread::yield();
    }
  });
  // Senders differ and ids are unique, and each fee is the loop index.
  for (int i = 0; i < 200; ++i) pool.add_transaction(tx("t" + std::to_string(i), i + 1, 0), i);
  done = true;
  miner.join();
  // Anything added after the miner's last pass is drained here. All three totals must then read
  // zero, so no update may be lost between the threads.
  for (const auto& t : pool.get_pending_transactions(kBlockSizeBudget)) pool.remove_transaction(t.id);
  EXPECT_EQ(pool.get_mempool_stats(), std::make_tuple(std::size_t{0}, std::uint64_t{0}, std::uint64_t{0}));
}

}  // namespace
