// The refresh cycle: renews the window's cached copy of node and wallet data.
//
// FullNodeWalletGUI::refresh_data (every 10 seconds, on F5, on the Refresh
// buttons, and when a job asks through refresh_request) starts one refresh job
// unless one is in flight; a request meanwhile runs right after it. The job
// reads, in order: the node's statistics, pool figures, latest blocks, deployed
// contracts and peers (one hold of the node's lock, quick calls only); the
// confirmations of the recent transactions; the wallet list (the wallet
// manager's lock); the balances (the node's lock again). It posts everything it
// read into one slot; the frame applies it (apply_refresh) and then starts the
// NFT data refresh for the NFT owner (nft_owner.hpp).
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/amount.hpp"
#include "gui/state.hpp"

namespace orvochain_fullnode_wallet::gui {

// The Mempool tab shows this many pooled transactions at most.
inline constexpr std::size_t kMempoolCards = 20;

// What the status step read under one hold of the node's lock.
struct StatusSnapshot {
  NetworkStats stats;
  MempoolStats mempool;
  std::vector<mempool::MempoolEntry> pooled;  // the Mempool tab's cards, at most kMempoolCards
  std::vector<BlockInfo> latest_blocks;
  std::vector<DeployedContract> contracts;
  std::vector<std::string> peers;
};

// Each step's result, absent when the step delivered nothing.
struct RefreshResult {
  std::optional<StatusSnapshot> status;
  std::optional<std::vector<RecentTx>> recent;
  std::optional<std::vector<WalletInfo>> wallets;
  std::optional<std::vector<std::pair<std::string, orvochain_core::u128>>> balances;  // (address, balance)
};

struct RefreshInputs {
  SharedBlockchainNode node;
  wallet_manager::SharedWalletManager wallet_manager;
  std::vector<std::string> recent_ids;       // hashes of the recent transactions, in list order
  std::vector<std::string> cached_addresses;  // balances for these when the wallet list is not read
  // When set, called in the confirmation step with a followed id that the
  // chain did not hold, after that look and before the look at the pool, with
  // the node's lock held (tests: a block lands exactly there).
  std::function<void(const std::string& id)> after_chain_look;
};

// The job's body: steps 1 to 4. A stop request skips the steps not yet begun.
[[nodiscard]] RefreshResult run_refresh(const RefreshInputs& inputs, std::stop_token stop = {});

}  // namespace orvochain_fullnode_wallet::gui
