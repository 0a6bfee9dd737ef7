// Pull-sync speed from a peer on loopback: a fresh node pulls a 1,000-block
// chain (every block after the first carries signed transfers) from the real
// JSON-RPC server, one request per block. Compared within the same run with its
// two floors: accepting the same blocks without the network (add_block only),
// and fetching them without accepting (the requests only).
//
// Log records are switched off for the measured targets; the state's trace
// lines go to standard output, so run as  ./sync_bench | grep -v '^🔍'
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "loopback_peer.hpp"
#include "node/pull_sync.hpp"
#include "node/rpc_client.hpp"

namespace {

using orvochain_core::Blockchain;
using orvo_bench::kBlocks;
using orvo_bench::peer;
using TempDir = orvo_test::TempFolder;

orvo_platform::HttpClient client() {
  orvo_platform::HttpClientOptions options;
  options.request_timeout = std::chrono::seconds(10);
  return *orvo_platform::HttpClient::create(options);
}

// A fresh node on the peer's genesis block.
orvochain_core::SharedBlockchain fresh_node(const TempDir& dir) {
  auto chain = Blockchain::new_with_genesis(dir.path() / "blockchain.db", peer().blocks.front());
  return std::make_shared<orvo_platform::Mutex<Blockchain>>(std::move(*chain));
}

void BM_PullSync1000Blocks(benchmark::State& state) {
  const std::string url = peer().url;
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<TempDir>();
    orvochain_fullnode_wallet::pull_sync::SyncHandles handles{client(), fresh_node(*dir),
                                                              std::make_shared<std::atomic<std::uint64_t>>(0)};
    state.ResumeTiming();
    if (!orvochain_fullnode_wallet::pull_sync::sync_with_peer_list({url}, handles)) state.SkipWithError("sync failed");
    state.PauseTiming();
    if (handles.chain->lock()->height() != kBlocks) state.SkipWithError("incomplete sync");
    handles.chain.reset();
    dir.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_PullSync1000Blocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Floor 1: the same blocks accepted without the network.
void BM_AcceptOnly1000Blocks(benchmark::State& state) {
  const auto& blocks = peer().blocks;
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<TempDir>();
    auto chain = fresh_node(*dir);
    state.ResumeTiming();
    auto guard = chain->lock();
    for (std::size_t h = 1; h < blocks.size(); ++h) {
      if (!guard->add_block(blocks[h])) state.SkipWithError("add_block failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_AcceptOnly1000Blocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Floor 2: the 1,000 requests without accepting the blocks.
void BM_FetchOnly1000Blocks(benchmark::State& state) {
  const std::string url = peer().url;
  const auto http = client();
  for (auto _ : state) {
    for (int h = 1; h <= kBlocks; ++h) {
      auto r = orvochain_fullnode_wallet::rpc_client::rpc_call_value(http, url, "orvo_getBlockByNumber",
                                                                     orvochain_core::Json::array({h}));
      if (!r) state.SkipWithError("fetch failed");
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_FetchOnly1000Blocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
