// A loopback peer for benchmarks: a 1,000-block chain (every block after the
// first carries signed transfers), built once and served by the real JSON-RPC
// server on 127.0.0.1. Log records of the node's targets are switched off.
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

inline Block next_block(const Blockchain& chain, std::vector<Transaction> txs, const std::string& miner) {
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

// The peer of this benchmark process, built on first use.
inline Peer& peer() {
  static Peer p;
  return p;
}

}  // namespace orvo_bench
