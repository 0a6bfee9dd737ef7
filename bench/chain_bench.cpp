// Chain store hot paths: add_block by block size and state size against its
// floors measured in the same run, and as the chain grows; the per-block
// snapshot as the state grows; opening a 10,000-block store (snapshot and
// rebuild paths); acceptance checks against their floor, bare signer
// recoveries on one core. Compare within one run: absolute times drift on
// shared machines.
//
// The state's trace lines go to standard output; run as
//   ./chain_bench | grep -v '^🔍'
// Acceptance uses every core the process may run on: compare core counts with
//   taskset -c 0 ./chain_bench ...;  taskset -c 0,1 ...;  taskset -c 0-3 ...
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>

#include "core/acceptance.hpp"
#include "core/chain.hpp"
#include "core/encoding.hpp"
#include "core/hash_rules.hpp"
#include "core/rocks_storage.hpp"
#include "core/snapshot_codec.hpp"
#include "crypto/signature.hpp"
#include "platform/log.hpp"
#include "platform/parallel_for.hpp"
#include "support/temp_folder.hpp"

namespace {

using orvochain_core::Account;
using orvochain_core::Block;
using orvochain_core::Blockchain;
using orvochain_core::ChainResult;
using orvochain_core::StoragePut;
using orvochain_core::Transaction;
using orvochain_core::u128;

constexpr u128 kOrvo = orvochain_core::kUnitsPerOrvo;

using TempDir = orvo_test::TempFolder;

// A store that keeps records in memory: builds large test chains without
// paying a synced write per block.
class MemoryStorage final : public orvochain_core::ChainStorage {
 public:
  ChainResult<std::optional<std::vector<std::uint8_t>>> get(std::string_view key) override {
    auto it = records_.find(std::string(key));
    if (it == records_.end()) return std::optional<std::vector<std::uint8_t>>{};
    return std::optional<std::vector<std::uint8_t>>(it->second);
  }
  ChainResult<void> write_synced(std::span<const StoragePut> puts) override {
    for (const auto& p : puts) records_[p.key] = p.value;
    return {};
  }
  std::map<std::string, std::vector<std::uint8_t>> records_;
};

struct Sender {
  orvochain_crypto::KeyPair keys = *orvochain_crypto::KeyPair::generate();
  std::string address = orvochain_crypto::Address::from_public_key(keys.public_key).text();
};

std::string account_address(std::uint64_t i) { return fmt::format("0x{:040x}", i + 1); }

// The state of a chain with `accounts` plain accounts plus a rich sender.
orvochain_core::StateSnapshot state_of(std::uint64_t accounts, const Sender& sender) {
  orvochain_core::StateSnapshot snapshot;
  snapshot.accounts.reserve(accounts + 2);
  snapshot.accounts.emplace_back(std::string(orvochain_core::kGenesisAddress), Account{.balance = orvochain_core::kGenesisBalance});
  snapshot.accounts.emplace_back(sender.address, Account{.balance = 1'000'000'000 * kOrvo});
  for (std::uint64_t i = 0; i < accounts; ++i) snapshot.accounts.emplace_back(account_address(i), Account{.balance = kOrvo, .nonce = i % 7});
  return snapshot;
}

std::vector<Transaction> transfers(const Sender& sender, int count, std::uint64_t accounts, std::mt19937_64& rng) {
  std::vector<Transaction> txs;
  txs.reserve(count);
  for (int i = 0; i < count; ++i) {
    auto tx = Transaction::new_transfer(orvochain_crypto::Address::from(sender.address),
                                        orvochain_crypto::Address::from(account_address(rng() % accounts)), 1 + i, i);
    (void)tx.sign(sender.keys);
    txs.push_back(std::move(tx));
  }
  return txs;
}

Block next_block(const Blockchain& chain, std::vector<Transaction> txs) {
  Block b;
  const auto& latest = chain.latest_block().header;
  b.header.height = latest.height + 1;
  b.header.previous_hash = latest.hash;
  b.header.merkle_root = *Block::calculate_merkle_root(txs);
  b.header.timestamp = orvochain_core::UtcTime::now();
  b.header.difficulty = chain.difficulty();
  b.header.hash_algorithm = orvochain_core::hash_algorithm_for_height(b.header.height);
  b.header.miner = account_address(0);
  b.transactions = std::move(txs);
  for (;; ++b.header.nonce) {
    b.header.hash = *Block::calculate_header_hash(b.header);
    if (*orvochain_core::leading_zero_bits(b.header.hash) >= b.header.difficulty) break;
  }
  return b;
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    times.push_back(ms_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The floors of one block over a state whose encoding has `bytes` bytes: one
// SHA-256 pass over that many bytes, one small synced batch, and one synced
// batch carrying a value of that size (what every block must write, as the
// stored snapshot holds the whole state).
struct BlockFloors {
  double sha_ms = 0;
  double small_batch_ms = 0;
  double snapshot_batch_ms = 0;
};

BlockFloors measure_floors(std::size_t bytes, const std::filesystem::path& dir) {
  BlockFloors f;
  std::vector<std::uint8_t> data(bytes, 0x5a);
  f.sha_ms = median_ms(5, [&] { benchmark::DoNotOptimize(orvochain_crypto::MultiHash::sha256(data)); });
  auto store = orvochain_core::RocksStorage::open(dir / "floor.db");
  if (!store) return f;
  const std::vector<StoragePut> small{{"k", {1, 2, 3}}};
  f.small_batch_ms = median_ms(21, [&] { (void)(*store)->write_synced(small); });
  std::vector<StoragePut> big{{"block_1", std::vector<std::uint8_t>(500, 1)}, {"s", data}};
  f.snapshot_batch_ms = median_ms(5, [&] { (void)(*store)->write_synced(big); });
  return f;
}

// add_block on a real RocksDB: args = (transfers per block, accounts in the
// state). Counters: the floors measured in the same run, and the ratios of
// the mean add_block to them.
void BM_AddBlock(benchmark::State& st) {
  const int tx_count = static_cast<int>(st.range(0));
  const auto accounts = static_cast<std::uint64_t>(st.range(1));
  TempDir dir;
  auto chain = Blockchain::open(dir.path() / "blockchain.db");
  if (!chain) return st.SkipWithError(chain.error().message().c_str());
  Sender sender;
  chain->state().restore(state_of(accounts, sender));
  const BlockFloors floors = measure_floors(orvochain_core::encode_state_snapshot(chain->state()).size(), dir.path());
  std::mt19937_64 rng(42);
  double total_ms = 0;
  for (auto _ : st) {
    st.PauseTiming();
    Block block = next_block(*chain, transfers(sender, tx_count, accounts, rng));
    st.ResumeTiming();
    const auto start = Clock::now();
    if (auto r = chain->add_block(std::move(block)); !r) return st.SkipWithError(r.error().message().c_str());
    total_ms += ms_since(start);
  }
  const double mean_ms = total_ms / static_cast<double>(st.iterations());
  st.counters["tx/s"] = benchmark::Counter(static_cast<double>(tx_count) * st.iterations(), benchmark::Counter::kIsRate);
  st.counters["sha_ms"] = floors.sha_ms;
  st.counters["batch_ms"] = floors.small_batch_ms;
  st.counters["snap_batch_ms"] = floors.snapshot_batch_ms;
  st.counters["x_sha+batch"] = mean_ms / (floors.sha_ms + floors.small_batch_ms);
  st.counters["x_sha+snap_batch"] = mean_ms / (floors.sha_ms + floors.snapshot_batch_ms);
}
BENCHMARK(BM_AddBlock)
    ->ArgsProduct({{1, 100, 1000}, {10'000, 100'000}})
    ->Args({1, 1'000'000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The per-block snapshot (encode the whole state + one synced write) as the state grows.
void BM_PersistSnapshot(benchmark::State& st) {
  TempDir dir;
  auto chain = Blockchain::open(dir.path() / "blockchain.db");
  if (!chain) return st.SkipWithError(chain.error().message().c_str());
  Sender sender;
  chain->state().restore(state_of(static_cast<std::uint64_t>(st.range(0)), sender));
  std::size_t bytes = orvochain_core::encode_state_snapshot(chain->state()).size();
  for (auto _ : st) {
    if (auto r = chain->persist_state(); !r) return st.SkipWithError(r.error().message().c_str());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(bytes) * st.iterations());
  st.counters["snapshot_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PersistSnapshot)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its in-memory parts alone, and the state root that every block also computes.
void BM_EncodeSnapshot(benchmark::State& st) {
  orvochain_core::State state;
  Sender sender;
  state.restore(state_of(static_cast<std::uint64_t>(st.range(0)), sender));
  for (auto _ : st) benchmark::DoNotOptimize(orvochain_core::encode_state_snapshot(state));
}
BENCHMARK(BM_EncodeSnapshot)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_StateRoot(benchmark::State& st) {
  orvochain_core::State state;
  Sender sender;
  state.restore(state_of(static_cast<std::uint64_t>(st.range(0)), sender));
  for (auto _ : st) benchmark::DoNotOptimize(state.state_root());
}
BENCHMARK(BM_StateRoot)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// add_block as the chain grows: an empty block on chains of 1,000, 10,000 and
// 99,000 stored blocks (kept below height 100,000, where the header hash turns
// memory-hard), in memory so that only the chain's own work is timed. The
// 1,000-block case is the floor: the others should stay within a small ratio.
Blockchain& long_chain(std::uint64_t blocks) {
  static std::map<std::uint64_t, std::unique_ptr<Blockchain>> chains;
  auto& slot = chains[blocks];
  if (!slot) {
    orvo_log::init("orvochain_core::chain=off", orvo_log::Style::never);  // four lines a block otherwise
    auto chain = Blockchain::open(std::make_unique<MemoryStorage>());
    if (!chain) std::abort();
    while (chain->block_count() < blocks) {
      if (!chain->add_block(next_block(*chain, {}))) std::abort();
    }
    slot = std::make_unique<Blockchain>(std::move(*chain));
  }
  return *slot;
}

void BM_AddBlockOnLongChain(benchmark::State& st) {
  Blockchain& chain = long_chain(static_cast<std::uint64_t>(st.range(0)));
  for (auto _ : st) {
    st.PauseTiming();
    Block block = next_block(chain, {});
    st.ResumeTiming();
    if (auto r = chain.add_block(std::move(block)); !r) return st.SkipWithError(r.error().message().c_str());
  }
}
BENCHMARK(BM_AddBlockOnLongChain)->Arg(1'000)->Arg(10'000)->Arg(99'000)->Iterations(500)->Unit(benchmark::kMicrosecond);

// Synced RocksDB batches of a tiny record. Without the store's record of its
// last synced write, a folder stands where that record would be, which switches
// it off: the difference between the two is what the record costs each block.
void synced_batches(benchmark::State& st, bool with_record) {
  TempDir dir;
  if (!with_record) std::filesystem::create_directories(dir.path() / "floor.db" / "SYNCED_SEQUENCE");
  auto store = orvochain_core::RocksStorage::open(dir.path() / "floor.db");
  if (!store) return st.SkipWithError(store.error().message().c_str());
  const std::vector<StoragePut> puts{{"k", {1, 2, 3}}};
  for (auto _ : st) {
    if (auto r = (*store)->write_synced(puts); !r) return st.SkipWithError(r.error().message().c_str());
  }
}
// Floor of every persisted block: one synced batch of a tiny record.
void BM_SyncedBatchFloor(benchmark::State& st) { synced_batches(st, true); }
void BM_SyncedBatchWithoutRecord(benchmark::State& st) { synced_batches(st, false); }
BENCHMARK(BM_SyncedBatchFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyncedBatchWithoutRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

// A store of 10,000 blocks, each with one transfer, built once in memory and
// copied to RocksDB with and without its snapshot.
struct StoredChain {
  std::shared_ptr<TempDir> dir = std::make_shared<TempDir>();  // shared: the record is returned by value
  std::filesystem::path with_snapshot = dir->path() / "snapshot.db";
  std::filesystem::path without_snapshot = dir->path() / "rebuild.db";
  bool ok = false;
};

StoredChain& stored_chain() {
  static StoredChain stored = [] {
    StoredChain s;
    auto memory = std::make_unique<MemoryStorage>();
    MemoryStorage* records = memory.get();
    auto chain = Blockchain::open(std::move(memory));
    if (!chain) return s;
    Sender sender;
    // Fund the sender through blocks so the rebuild path can replay it.
    Block funding = next_block(*chain, {});
    funding.header.miner = sender.address;
    for (funding.header.nonce = 0;; ++funding.header.nonce) {
      funding.header.hash = *Block::calculate_header_hash(funding.header);
      if (*orvochain_core::leading_zero_bits(funding.header.hash) >= 1) break;
    }
    if (!chain->add_block(std::move(funding))) return s;
    std::mt19937_64 rng(7);
    for (int h = 2; h <= 10'000; ++h) {
      if (!chain->add_block(next_block(*chain, transfers(sender, 1, 1'000, rng)))) return s;
    }
    for (const auto* path : {&s.with_snapshot, &s.without_snapshot}) {
      auto store = orvochain_core::RocksStorage::open(*path);
      if (!store) return s;
      std::vector<StoragePut> puts;
      for (const auto& [key, value] : records->records_) {
        if (path == &s.without_snapshot && key == orvochain_core::kSnapshotKey) continue;
        puts.push_back({key, value});
      }
      if (!(*store)->write_synced(puts)) return s;
    }
    s.ok = true;
    return s;
  }();
  return stored;
}

void open_store(benchmark::State& st, bool snapshot) {
  auto& stored = stored_chain();
  if (!stored.ok) return st.SkipWithError("could not build the 10,000-block store");
  for (auto _ : st) {
    auto chain = Blockchain::open(snapshot ? stored.with_snapshot : stored.without_snapshot);
    if (!chain || chain->block_count() != 10'001) return st.SkipWithError("open failed");
    benchmark::DoNotOptimize(chain->state().accounts().size());
  }
}
void BM_Open10000Blocks_Snapshot(benchmark::State& st) { open_store(st, true); }
void BM_Open10000Blocks_Rebuild(benchmark::State& st) { open_store(st, false); }
BENCHMARK(BM_Open10000Blocks_Snapshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Open10000Blocks_Rebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Acceptance checks of 1,000-transfer blocks (no state, no disk) vs their
// floor: 1,000 bare signer recoveries of the same signatures on one core.
// Two kinds of block: one sender for all transfers (its key is learnt once),
// and a new sender for every transfer, in five blocks used in turn so that
// the 5,000 senders outgrow the remembered keys and each costs recoveries.
struct ThousandTransferBlocks {
  std::optional<Blockchain> chain;
  std::vector<Block> one_sender;
  std::vector<Block> new_senders;
  std::vector<orvochain_crypto::Digest32> digests;
  std::vector<std::vector<std::uint8_t>> compact;
};

ThousandTransferBlocks& thousand_transfer_blocks() {
  static ThousandTransferBlocks b = [] {
    ThousandTransferBlocks t;
    auto chain = Blockchain::open(std::make_unique<MemoryStorage>());
    if (!chain) std::abort();
    t.chain.emplace(std::move(*chain));
    Sender sender;
    std::mt19937_64 rng(3);
    t.one_sender.push_back(next_block(*t.chain, transfers(sender, 1'000, 10'000, rng)));
    for (int blk = 0; blk < 5; ++blk) {
      std::vector<Transaction> txs;
      for (int i = 0; i < 1'000; ++i) {
        Sender own;
        txs.push_back(transfers(own, 1, 10'000, rng).front());
      }
      t.new_senders.push_back(next_block(*t.chain, std::move(txs)));
    }
    for (const auto& tx : t.one_sender.front().transactions) {
      t.digests.push_back(tx.signing_digest());
      std::vector<std::uint8_t> c(tx.signature->r);
      c.insert(c.end(), tx.signature->s.begin(), tx.signature->s.end());
      t.compact.push_back(std::move(c));
    }
    return t;
  }();
  return b;
}

void check_blocks(benchmark::State& st, const std::vector<Block>& blocks) {
  auto& t = thousand_transfer_blocks();
  std::size_t next = 0;
  for (auto _ : st) {
    const Block& block = blocks[next++ % blocks.size()];
    auto r = orvochain_core::check_block(block, t.chain->latest_block().header, t.chain->difficulty(),
                                         t.chain->transaction_index());
    if (!r) return st.SkipWithError(r.error().message().c_str());
  }
  st.counters["threads"] = static_cast<double>(orvo_platform::parallel_threads());
}
void BM_CheckBlock1000Transfers_OneSender(benchmark::State& st) { check_blocks(st, thousand_transfer_blocks().one_sender); }
void BM_CheckBlock1000Transfers_NewSenders(benchmark::State& st) {
  check_blocks(st, thousand_transfer_blocks().new_senders);
}
BENCHMARK(BM_CheckBlock1000Transfers_OneSender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckBlock1000Transfers_NewSenders)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Recover1000SignersFloor(benchmark::State& st) {
  auto& t = thousand_transfer_blocks();
  for (auto _ : st) {
    for (std::size_t i = 0; i < t.digests.size(); ++i) {
      benchmark::DoNotOptimize(orvochain_crypto::recover_public_key(t.digests[i], t.compact[i], 0));
    }
  }
}
BENCHMARK(BM_Recover1000SignersFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
