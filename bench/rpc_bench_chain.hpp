// The chain the RPC benchmarks serve: a local genesis, one block rewarding a
// sender, one block of 100 signed transfers from it (height 2, the block the
// block query asks for), then empty blocks up to `height`. Difficulty 1: each
// block solves in a few hash attempts.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/chain.hpp"
#include "crypto/address.hpp"
#include "crypto/signature.hpp"
#include "loopback_peer.hpp"

namespace orvo_bench {

inline constexpr int kTransfersInBlock = 100;

// Builds the blocks described above on an open chain of height 0. The ledger
// prints a trace line per reward on standard output; it is silenced meanwhile.
inline void build_bench_chain(orvochain_core::Blockchain& chain, std::uint64_t height) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  ::dup2(null_fd, STDOUT_FILENO);

  const auto keys = *orvochain_crypto::KeyPair::generate();
  const auto sender = orvochain_crypto::Address::from_public_key(keys.public_key);
  const std::string miner = "0x00000000000000000000000000000000000000aa";
  if (!chain.add_block(next_block(chain, {}, sender.text()))) std::abort();
  std::vector<orvochain_core::Transaction> txs;
  for (int i = 0; i < kTransfersInBlock; ++i) {
    const auto to = orvochain_crypto::Address::from(fmt::format("0x{:040x}", i + 1));
    auto tx = orvochain_core::Transaction::new_transfer(sender, to, 1'000 + i, static_cast<std::uint64_t>(i));
    if (!tx.sign(keys)) std::abort();
    txs.push_back(std::move(tx));
  }
  if (!chain.add_block(next_block(chain, std::move(txs), miner))) std::abort();
  while (chain.height() < height) {
    if (!chain.add_block(next_block(chain, {}, miner))) std::abort();
  }

  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(null_fd);
  ::close(saved);
}

}  // namespace orvo_bench
