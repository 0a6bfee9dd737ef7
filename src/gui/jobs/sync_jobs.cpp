/*
 * Runs the Network tab's peer refresh and cloud sync as background jobs that share one path.
 * inputs_of copies the node handle, the notice slot, a pointer to the window's clock and the
 * refresh flag. sync reads a sync source under the node's lock and then syncs without holding it.
 * A failure goes both to standard output and to the banner, and both jobs set the refresh flag
 * whether they succeed or fail.
 */
#include "gui/jobs/sync_jobs.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "node/manual_sync.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

struct SyncInputs {
  SharedBlockchainNode node;
  ResultSlot<Notice> slot;
  const Clock* clock;
  std::shared_ptr<std::atomic<bool>> refresh;
};

SyncInputs inputs_of(FullNodeWalletGUI& gui) {
  return SyncInputs{gui.node, gui.last_sent_tx, &gui.clock(), gui.refresh_request()};
}

NodeResult<void> sync(const SyncInputs& in, std::stop_token stop) {
  // The node's lock guard ends with this statement, so manual_sync runs unlocked and receives the
  // job's stop token.
  const manual_sync::SyncSource source = manual_sync::sync_source(*in.node->lock());
  return manual_sync::manual_sync(source, std::move(stop));
}

void show_failure(const SyncInputs& in, std::string line) {
  in.slot.post(Notice{Outcome::failure, std::move(line), in.clock->now()});
}

}  // namespace

void refresh_peer_discovery(FullNodeWalletGUI& gui) {
  orvo_log::println("🔄 Refreshing peer discovery...");
  gui.start_job("refresh peers", [in = inputs_of(gui)](std::stop_token stop) {
    if (auto synced = sync(in, stop); synced) {
      orvo_log::println("✅ Peer discovery and sync complete");
    } else {
      const std::string line = "❌ Peer discovery failed: " + synced.error().message;
      orvo_log::print_line(line);
      show_failure(in, line);
    }
    in.refresh->store(true);
  });
}

void sync_from_cloud(FullNodeWalletGUI& gui) {
  orvo_log::println("☁️ Starting sync from cloud...");
  gui.start_job("sync from cloud", [in = inputs_of(gui)](std::stop_token stop) {
    orvo_log::println("📡 Connecting to OrvoChain network...");
    if (auto synced = sync(in, stop); !synced) {
      const std::string line = "❌ Sync failed: " + synced.error().message;
      orvo_log::print_line(line);
      orvo_log::println("💡 Make sure you're connected to the internet and the network is accessible");
      show_failure(in, line);
    } else {
      std::uint64_t local = 0, network = 0;
      {
        auto node = in.node->lock();
        local = node->get_blockchain_height();
        network = node->network_height()->load();
      }
      orvo_log::println("✅ Sync complete! Local: {}, Network: {}", local, network);
    }
    in.refresh->store(true);
  });
}

}  // namespace orvochain_fullnode_wallet::gui
