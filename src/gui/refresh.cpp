#include "gui/refresh.hpp"

#include <exception>
#include <utility>

#include "gui/jobs/nft_refresh_job.hpp"
#include "gui/nft_owner.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

constexpr std::string_view kTarget = "orvochain_fullnode_wallet::gui";

}  // namespace

void FullNodeWalletGUI::refresh_data() {
  if (refresh_in_flight_) {
    // Coalesced: one more refresh right after the one in flight delivers.
    refresh_request_->store(true);
    return;
  }
  start_refresh();
}

void FullNodeWalletGUI::start_refresh() {
  RefreshInputs inputs{node, wallet_manager, {}, {}};
  for (const auto& tx : recent_transactions) inputs.recent_ids.push_back(tx.hash);
  for (const auto& w : wallets) inputs.cached_addresses.push_back(w.address.text());
  refresh_in_flight_ = true;
  // The job always posts, even when it fails part way, so that the frame
  // learns that it ended and a later refresh can start.
  const bool started = start_job("refresh", [inputs = std::move(inputs), slot = refresh_results_](std::stop_token stop) {
    try {
      slot.post(run_refresh(inputs, stop));
    } catch (...) {
      slot.post(RefreshResult{});
      throw;
    }
  });
  if (!started) refresh_in_flight_ = false;
}

void FullNodeWalletGUI::apply_refresh(RefreshResult result) {
  refresh_in_flight_ = false;
  if (result.status) {
    StatusSnapshot& s = *result.status;
    orvo_log::debug(kTarget, "Refresh delivered: height {} (network: {})", s.stats.local_height,
                    s.stats.network_height);
    network_stats = std::move(s.stats);
    mempool_stats = s.mempool;
    mempool_transactions = std::move(s.pooled);
    latest_blocks = std::move(s.latest_blocks);
    peers = std::move(s.peers);
    *deployed_contracts->lock() = std::move(s.contracts);
  }
  // A transfer sent while this refresh ran is not in its answer: only the
  // transactions it asked about are updated.
  if (result.recent) {
    for (auto& answered : *result.recent) {
      for (auto& tx : recent_transactions) {
        if (tx.hash == answered.hash) {
          tx = std::move(answered);
          break;
        }
      }
    }
  }
  if (result.wallets) wallets = std::move(*result.wallets);
  if (result.balances) {
    for (const auto& [address, balance] : *result.balances) {
      for (auto& w : wallets) {
        if (w.address.text() == address) {
          w.balance = balance;
          break;
        }
      }
    }
  }

  orvo_log::println("🔄 Refreshing NFT data...");
  auto owner = nft_owner(wallets);
  if (!owner) {
    orvo_log::println("⚠️ No wallet available for NFT refresh");
    return;
  }
  start_nft_data_refresh(*this, std::move(*owner));
}

}  // namespace orvochain_fullnode_wallet::gui
