// Mining passes per second at the first header-hash variant (Sha256, heights
// below 100,000): the mining loop on its own thread with its pauses set to zero,
// each pass selecting from the pool, building the next block, solving it and
// handing it to add_block. Compared within the same run with its floors: the
// bare nonce search for one block, and add_block of an already solved block.
//
// Log records are switched off for the measured targets; the state's trace
// lines go to standard output, so run as  ./mining_bench | grep -v '^🔍'
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "consensus/hybrid.hpp"
#include "core/chain.hpp"
#include "node/mempool.hpp"
#include "node/mining.hpp"
#include "platform/log.hpp"
#include "support/temp_folder.hpp"

namespace {

using orvochain_core::Block;
using orvochain_core::Blockchain;

using TempDir = orvo_test::TempFolder;

const std::string kMiner = "0x00000000000000000000000000000000000000aa";

void quiet_logs() {
  orvo_log::init("orvochain_core=off,orvochain_fullnode_wallet=off,orvochain_consensus=off", orvo_log::Style::never);
}

orvochain_core::SharedBlockchain open_chain(const TempDir& dir) {
  auto chain = Blockchain::open(dir.path() / "blockchain.db");
  return std::make_shared<orvo_platform::Mutex<Blockchain>>(std::move(*chain));
}

Block unsolved_next(const Blockchain& chain) {
  Block block;
  const auto& latest = chain.latest_block().header;
  block.header.height = latest.height + 1;
  block.header.previous_hash = latest.hash;
  block.header.merkle_root = std::string(orvochain_core::kZeroHash);
  block.header.timestamp = orvochain_core::UtcTime::now();
  block.header.miner = kMiner;
  return block;
}

// Blocks mined per second by the loop with no pauses (empty pool).
void BM_MiningPasses(benchmark::State& state) {
  quiet_logs();
  constexpr std::uint64_t kPasses = 200;
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    auto chain = open_chain(dir);
    auto run = std::make_shared<std::atomic<bool>>(true);
    orvochain_fullnode_wallet::mining::MiningContext context{
        kMiner,
        run,
        std::make_shared<orvochain_fullnode_wallet::mempool::Mempool>(),
        chain,
        std::make_shared<orvo_platform::Mutex<orvochain_consensus::HybridConsensus>>(),
        orvochain_fullnode_wallet::mining::MiningTimings{std::chrono::milliseconds(0), std::chrono::milliseconds(0)}};
    state.ResumeTiming();
    {
      orvochain_fullnode_wallet::mining::MiningThreads threads;
      (void)threads.launch(context);
      while (chain->lock()->height() < kPasses) std::this_thread::sleep_for(std::chrono::microseconds(200));
      run->store(false);
    }
    state.PauseTiming();
    chain.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_MiningPasses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Floor 1: the nonce search alone for one block.
void BM_NonceSearchOnly(benchmark::State& state) {
  quiet_logs();
  TempDir dir;
  auto chain = open_chain(dir);
  const Block base = unsolved_next(*chain->lock());
  const orvochain_consensus::HybridConsensus consensus;
  std::uint64_t i = 0;
  for (auto _ : state) {
    Block block = base;
    block.header.timestamp = *orvochain_core::UtcTime::from_unix(1'700'000'000 + static_cast<std::int64_t>(i++));
    benchmark::DoNotOptimize(consensus.mine_block(block));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NonceSearchOnly);

// Floor 2: add_block of a solved empty block (one synced write per block).
void BM_AddSolvedBlockOnly(benchmark::State& state) {
  quiet_logs();
  TempDir dir;
  auto chain = open_chain(dir);
  const orvochain_consensus::HybridConsensus consensus;
  for (auto _ : state) {
    state.PauseTiming();
    Block block = unsolved_next(*chain->lock());
    (void)consensus.mine_block(block);
    state.ResumeTiming();
    if (!chain->lock()->add_block(std::move(block))) state.SkipWithError("add_block failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSolvedBlockOnly)->UseRealTime();

}  // namespace
