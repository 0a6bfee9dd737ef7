// BlockchainNode::start_mining and stop_mining: the node's side of the mining
// loop (mining.hpp). Both run under the node's lock, held by their caller.
#include <utility>

#include "node/background_tasks.hpp"
#include "node/blockchain_node.hpp"
#include "node/mining.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::blockchain_node {
namespace {

constexpr std::string_view kTarget = "orvochain_fullnode_wallet::blockchain_node";
// A node further behind than this may not mine: its blocks would only be refused.
constexpr std::uint64_t kMaxBlocksBehindForMining = 10;

}  // namespace

NodeResult<void> BlockchainNode::start_mining(const orvochain_crypto::Address& miner) {
  // A second start succeeds without launching another thread.
  if (mining_.is_mining) {
    orvo_log::warn(kTarget, "Mining is already running");
    return {};
  }
  // Waits for the chain lock rather than trying it. The node's lock, held by the caller, comes
  // first.
  const std::uint64_t local = chain_->lock()->height();
  const std::uint64_t network = network_height_->load();
  // A network height of 0 skips the check. For example, local 95 and network 100 give 5 missing: a
  // warning, but mining starts. Network 120 gives 25, which is over 10, so it is refused.
  if (network != 0 && network > local) {
    const std::uint64_t missing = network - local;
    orvo_log::warn(kTarget, "⚠️ Blockchain not synced! Local: {}, Network: {}, Missing: {} blocks", local, network,
                   missing);
    orvo_log::warn(kTarget, "⏳ Please wait for sync to complete before mining. Sync is in progress...");
    if (missing > kMaxBlocksBehindForMining) {
      return node_error(
          fmt::format("Cannot start mining: blockchain is {} blocks behind. Please wait for sync.", missing));
    }
  }

  // A new flag for every start. The node keeps the same shared flag, so stop_mining reaches this
  // thread.
  auto flag = std::make_shared<std::atomic<bool>>(true);
  background_tasks::NodeRuntime& tasks = runtime();
  mining::MiningContext context{miner.text(), flag, mempool_, chain_, consensus_, tasks.mining_timings()};
  if (!tasks.mining_threads().launch(std::move(context))) {
    return node_error("Failed to start the mining thread");
  }
  // The node's state changes only after the launch succeeds, so a failed launch leaves it not
  // mining.
  mining_.mining_address = miner.text();
  mining_.is_mining = true;
  mining_.mining_flag = std::move(flag);
  orvo_log::info(kTarget, "⛏️  Mining started for address: {}", miner.text());
  return {};
}

// Does not join: the thread sees the lowered flag at its next check. Calling it when not mining
// only clears the state and logs.
void BlockchainNode::stop_mining() {
  mining_.is_mining = false;
  mining_.mining_address.reset();
  if (mining_.mining_flag) {
    mining_.mining_flag->store(false);
    orvo_log::info(kTarget, "🛑 Stop signal sent to mining loop");
  }
  mining_.mining_flag.reset();
  orvo_log::info(kTarget, "⛏️  Mining stopped");
}

}  // namespace orvochain_fullnode_wallet::blockchain_node
