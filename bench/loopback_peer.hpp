// Loopback peers for benchmarks: a 1,000-block chain (every block after the
// first carries signed transfers) and a 100,000-block chain of small blocks,
// each built once and served by the real JSON-RPC server on 127.0.0.1. Log
// records of the node's targets are switched off.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/chain.hpp"
#include "core/hash_rules.hpp"
#include "platform/log.hpp"
#include "rpc/server.hpp"
#include "support/temp_folder.hpp"

namespace orvo_bench {

using orvochain_core::Block;
using orvochain_core::Blockchain;
using orvochain_core::Transaction;

inline constexpr int kBlocks = 1000;
inline constexpr int kTransfersPerBlock = 3;

using TempDir = orvo_test::TempFolder;

struct Account {
  orvochain_crypto::KeyPair keys = *orvochain_crypto::KeyPair::generate();
  std::string address = orvochain_crypto::Address::from_public_key(keys.public_key).text();
};

inline Block next_block(const orvochain_core::BlockHeader& latest, std::uint64_t difficulty,
                        std::vector<Transaction> txs, const std::string& miner) {
  Block block;
  block.header.height = latest.height + 1;
  block.header.previous_hash = latest.hash;
  block.header.merkle_root = *Block::calculate_merkle_root(txs);
  block.header.timestamp = orvochain_core::UtcTime::now();
  block.header.difficulty = difficulty;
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

inline Block next_block(const Blockchain& chain, std::vector<Transaction> txs, const std::string& miner) {
  return next_block(chain.latest_block().header, chain.difficulty(), std::move(txs), miner);
}

// The peer's chain, built once: its folder, its blocks and its JSON-RPC server.
struct Peer {
  TempDir dir;
  orvochain_core::SharedBlockchain chain;
  std::vector<Block> blocks;
  std::unique_ptr<orvochain_fullnode_wallet::rpc::RpcServer> server;
  std::string url;

  // `count` blocks after the genesis block; each after the first carries
  // `transfers` signed transfers. Built in runs of up to 1,000 blocks.
  explicit Peer(int count = kBlocks, int transfers = kTransfersPerBlock) {
    orvo_log::init("orvochain_core=off,orvochain_fullnode_wallet=off,orvochain_consensus=off",
                   orvo_log::Style::never);
    auto built = Blockchain::open(dir.path() / "blockchain.db");
    Account miner;
    Account other;
    std::uint64_t nonce = 0;
    for (int i = 0; i < count;) {
      std::vector<Block> run;
      for (; i < count && run.size() < 1000; ++i) {
        std::vector<Transaction> txs;
        for (int k = 0; i > 0 && k < transfers; ++k) {
          auto tx = Transaction::new_transfer(orvochain_crypto::Address::from(miner.address),
                                              orvochain_crypto::Address::from(other.address), 1000, nonce++);
          (void)tx.sign(miner.keys);
          txs.push_back(std::move(tx));
        }
        const auto& latest = run.empty() ? built->latest_block().header : run.back().header;
        run.push_back(next_block(latest, built->difficulty(), std::move(txs), miner.address));
      }
      const std::size_t size = run.size();
      if (built->add_blocks(std::move(run)).accepted != size) std::abort();
    }
    blocks = built->blocks();
    chain = std::make_shared<orvo_platform::Mutex<Blockchain>>(std::move(*built));
    orvochain_fullnode_wallet::rpc::RpcServerOptions options;
    options.bind_address = "127.0.0.1";
    server = std::move(*orvochain_fullnode_wallet::rpc::RpcServer::start(chain, 0, options));
    url = "http://127.0.0.1:" + std::to_string(server->port());
  }
};

// The peers of this benchmark process, built on first use.
inline Peer& peer() {
  static Peer p;
  return p;
}

// 100,000 blocks with the genesis block: heights up to 99,999, all of the
// Sha256 variant (height 100,000 is the first Scrypt block, whose header hash
// alone takes seconds to check).
inline constexpr int kLongChainBlocks = 99'999;
inline Peer& long_chain_peer() {
  static Peer p(kLongChainBlocks, 1);
  return p;
}

}  // namespace orvo_bench
