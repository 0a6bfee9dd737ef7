// The refresh job's body: quick reads under the node's and the wallet
// manager's locks, nothing over the network.
#include <string>
#include <utility>
#include <vector>

#include "core/transaction.hpp"
#include "gui/refresh.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

constexpr std::size_t kLatestBlocks = 10;

StatusSnapshot read_status(const BlockchainNode& node) {
  StatusSnapshot s;
  s.stats = node.get_network_stats();
  const auto [pending, size, fees] = node.get_mempool_stats();
  s.mempool = MempoolStats{pending, size, fees};
  s.pooled = node.mempool()->first_entries(kMempoolCards);
  s.latest_blocks = node.get_latest_blocks(kLatestBlocks);
  s.contracts = node.get_deployed_contracts();
  s.peers = node.get_known_peers();
  return s;
}

// A followed transaction is confirmed once a block holds it, pending while the
// pool holds it, and dropped when neither does (a block refused it). A block
// takes its transactions out of the pool only after the chain holds it, so one
// gone from the pool is asked of the chain once more before it counts as
// dropped.
std::vector<RecentTx> read_confirmations(const BlockchainNode& node, const RefreshInputs& inputs) {
  std::vector<RecentTx> out;
  out.reserve(inputs.recent_ids.size());
  for (const auto& id : inputs.recent_ids) {
    RecentTx tx{.hash = id};
    auto c = node.get_transaction_confirmation(id);
    bool pooled = false;
    if (!c) {
      if (inputs.after_chain_look) inputs.after_chain_look(id);
      pooled = node.mempool()->contains(id);
      if (!pooled) c = node.get_transaction_confirmation(id);
    }
    if (c) {
      tx.status = std::string(orvochain_core::to_string(c->status));
      tx.confirmations = c->confirmations;
      tx.required_confirmations = c->required_confirmations;
      tx.is_final = c->is_final;
    } else if (!pooled) {
      tx.dropped = true;
    }
    out.push_back(std::move(tx));
  }
  return out;
}

}  // namespace

RefreshResult run_refresh(const RefreshInputs& inputs, std::stop_token stop) {
  RefreshResult result;
  if (stop.stop_requested()) return result;
  result.status = read_status(*inputs.node->lock());

  if (!inputs.recent_ids.empty() && !stop.stop_requested()) {
    result.recent = read_confirmations(*inputs.node->lock(), inputs);
  }

  if (stop.stop_requested()) return result;
  result.wallets = inputs.wallet_manager->lock()->get_wallets();

  if (stop.stop_requested()) return result;
  std::vector<std::string> addresses = inputs.cached_addresses;
  if (result.wallets) {
    addresses.clear();
    for (const auto& w : *result.wallets) addresses.push_back(w.address.text());
  }
  std::vector<std::pair<std::string, orvochain_core::u128>> balances;
  {
    auto node = inputs.node->lock();
    for (auto& address : addresses) {
      const orvochain_core::u128 balance = node->get_balance(address);
      balances.emplace_back(std::move(address), balance);
    }
  }
  result.balances = std::move(balances);
  return result;
}

}  // namespace orvochain_fullnode_wallet::gui
