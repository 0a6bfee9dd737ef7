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

#include "core/chain.hpp"
#include "core/hash_rules.hpp"
#include "node/pull_sync.hpp"
#include "node/rpc_client.hpp"
#include "platform/log.hpp"
#include "rpc/server.hpp"
#include "support/temp_folder.hpp"

namespace {

using orvochain_core::Block;
using orvochain_core::Blockchain;
using orvochain_core::Transaction;

constexpr int kBlocks = 1000;
constexpr int kTransfersPerBlock = 3;

using TempDir = orvo_test::TempFolder;

struct Account {
  orvochain_crypto::KeyPair keys = orvochain_crypto::KeyPair::generate();
  std::string address = orvochain_crypto::Address::from_public_key(keys.public_key).text();
};

Block next_block(const Blockchain& chain, std::vector<Transaction> txs, const std::string& miner) {
  Block block;
  const auto& latest = chain.latest_block().header;
  block.header.height = latest.height + 1;
  block.header.previous_hash = latest.hash;
  block.header.merkle_root = *Block::calculate_merkle_root(txs);
  block.header.timestamp = orvochain_core::UtcTime::now();
  block.header.difficulty = chain.difficulty();
  block.header.hash_algorithm = orvochain_core::hash_algorithm_for_height(block.header.height);
  block.header.miner = miner;
  block.transactions = std::move(txs);
  for (std::uint64_t nonce = 0;; ++nonce) {
    block.header.nonce = nonce;
    auto hash = *Block::calculate_header_hash(block.header);
    if (*orvochain_core::leading_zero_bits(hash) >= block.header.difficulty) {
      block.header.hash = std::move(hash);
      return block;
    }
  }
}

// The peer's chain, built once: its folder, its blocks and its JSON-RPC server.
struct Peer {
  TempDir dir;
  orvochain_core::SharedBlockchain chain;
  std::vector<Block> blocks;
  std::unique_ptr<orvochain_fullnode_wallet::rpc::RpcServer> server;
  std::string url;

  Peer() {
    orvo_log::init("orvochain_core=off,orvochain_fullnode_wallet=off,orvochain_consensus=off",
                   orvo_log::Style::never);
    auto built = Blockchain::open(dir.path() / "blockchain.db");
    Account miner;
    Account other;
    std::uint64_t nonce = 0;
    for (int i = 0; i < kBlocks; ++i) {
      std::vector<Transaction> txs;
      for (int k = 0; i > 0 && k < kTransfersPerBlock; ++k) {
        auto tx = Transaction::new_transfer(orvochain_crypto::Address::from(miner.address),
                                            orvochain_crypto::Address::from(other.address), 1000, nonce++);
        (void)tx.sign(miner.keys);
        txs.push_back(std::move(tx));
      }
      if (!built->add_block(next_block(*built, std::move(txs), miner.address))) std::abort();
    }
    blocks = built->blocks();
    chain = std::make_shared<orvo_platform::Mutex<Blockchain>>(std::move(*built));
    orvochain_fullnode_wallet::rpc::RpcServerOptions options;
    options.bind_address = "127.0.0.1";
    server = std::move(*orvochain_fullnode_wallet::rpc::RpcServer::start(chain, 0, options));
    url = "http://127.0.0.1:" + std::to_string(server->port());
  }
};

Peer& peer() {
  static Peer p;
  return p;
}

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
