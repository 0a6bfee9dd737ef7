#include "node/background_tasks.hpp"

#include <exception>
#include <utility>

#include "platform/http_client.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::background_tasks {
namespace {

constexpr std::string_view kTarget = "orvochain_fullnode_wallet::blockchain_node";

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// A task body never lets an exception out of its thread, and its requests end
// as soon as the task is stopped.
template <class F>
void guarded(const char* task, std::stop_token stop, F&& body) {
  orvo_platform::CancelScope cancel(std::move(stop));
  try {
    std::forward<F>(body)();
  } catch (const std::exception& e) {
    orvo_log::error(kTarget, "{} task failed: {}", task, e.what());
  } catch (...) {
    orvo_log::error(kTarget, "{} task failed", task);
  }
}

// One round of a task that repeats: what escapes it (memory that runs out,
// say) is logged and costs that round, not the task.
template <class F>
void guarded_round(const char* task, F&& round) noexcept {
  try {
    std::forward<F>(round)();
  } catch (const std::exception& e) {
    try {
      orvo_log::error(kTarget, "{} round failed: {}", task, e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      orvo_log::error(kTarget, "{} round failed", task);
    } catch (...) {
    }
  }
}

// One cycle of the periodic sync: the peer list, then a pull from the peers.
void periodic_sync_round(const blockchain_node::SharedPeerDiscovery& discovery,
                         const pull_sync::SyncHandles& handles, const std::stop_token& stop) {
  const std::vector<std::string> peers = discovery->refresh_peers();
  const std::uint64_t local = handles.chain->lock()->height();
  const std::uint64_t network = handles.network_height->load();
  // Every cycle asks the peers for their heights, so a running node keeps
  // following the chain even when the height it last learned is old; the
  // lines tell of a pull only when there was something to pull.
  if (network > local) {
    orvo_log::info(kTarget, "🔄 Periodic sync: local={}, network={}, missing={}, peers={}", local, network,
                   network - local, peers.size());
  }
  auto result = pull_sync::sync_with_peer_list(peers, handles, stop);
  if (stop.stop_requested()) return;
  if (result) {
    const std::uint64_t now_local = handles.chain->lock()->height();
    if (now_local > local) {
      orvo_log::info(kTarget, "✅ Network sync completed");
    } else {
      orvo_log::info(kTarget, "📈 Blockchain is up-to-date (local: {}, network: {})", now_local,
                     handles.network_height->load());
    }
  } else {
    orvo_log::warn(kTarget, "⚠️ Network sync error: {}", result.error().message);
    const std::vector<std::string> known = discovery->current_peers();
    if (known != peers) {
      orvo_log::info(kTarget, "🔄 Retrying with {} cached peers...", known.size());
      (void)pull_sync::sync_with_peer_list(known, handles, stop);
    }
  }
}

}  // namespace

NodeRuntime::~NodeRuntime() {
  std::vector<std::jthread> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  for (auto& t : tasks) t.request_stop();
  wake_.notify_all();
  for (auto& t : tasks) {
    if (t.joinable()) t.join();
  }
  // Then the miners, then the listener (which stops its threads as it goes).
  mining_threads_.stop_and_join();
  std::unique_ptr<rpc::RpcServer> server;
  {
    std::lock_guard lock(mutex_);
    server = std::move(rpc_server_);
  }
}

bool NodeRuntime::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void NodeRuntime::mark_started() {
  std::lock_guard lock(mutex_);
  started_ = true;
}

void NodeRuntime::set_rpc_server(std::unique_ptr<rpc::RpcServer> server) {
  std::lock_guard lock(mutex_);
  rpc_server_ = std::move(server);
}

std::optional<std::uint16_t> NodeRuntime::rpc_port() const {
  std::lock_guard lock(mutex_);
  if (!rpc_server_) return std::nullopt;
  return rpc_server_->port();
}

void NodeRuntime::set_mining_timings(mining::MiningTimings timings) {
  std::lock_guard lock(mutex_);
  mining_timings_ = timings;
}

mining::MiningTimings NodeRuntime::mining_timings() const {
  std::lock_guard lock(mutex_);
  return mining_timings_;
}

bool NodeRuntime::sleep_for(std::stop_token stop, std::chrono::milliseconds pause) {
  std::unique_lock lock(mutex_);
  // The predicate never turns true: only the timeout or a stop ends the wait.
  wake_.wait_for(lock, stop, pause, [] { return false; });
  return !stop.stop_requested();
}

void NodeRuntime::spawn_re_registration(std::string endpoint, blockchain_node::SharedPeerDiscovery discovery,
                                        std::chrono::milliseconds pause) {
  std::lock_guard lock(mutex_);
  try {
    tasks_.emplace_back([this, endpoint = std::move(endpoint), discovery = std::move(discovery),
                         pause](std::stop_token stop) {
      guarded("Re-registration", stop, [&] {
        while (!stop.stop_requested()) {
          discovery->try_register_peer(endpoint);
          if (!sleep_for(stop, pause)) break;
        }
      });
    });
  } catch (const std::system_error& e) {
    orvo_log::error(kTarget, "Could not start the re-registration task: {}", e.what());
  }
}

void NodeRuntime::spawn_initial_sync(blockchain_node::SharedPeerDiscovery discovery, pull_sync::SyncHandles handles) {
  std::lock_guard lock(mutex_);
  try {
    tasks_.emplace_back([discovery = std::move(discovery), handles = std::move(handles)](std::stop_token stop) {
      guarded("Initial sync", stop, [&] {
        const std::vector<std::string> first = discovery->refresh_peers();
        orvo_log::info(kTarget, "🔄 Starting initial blockchain sync with {} peers...", first.size());
        orvo_log::info(kTarget, "📡 Peers: {}", join(first));
        auto result = pull_sync::sync_with_peer_list(first, handles, stop);
        if (result) {
          orvo_log::info(kTarget, "✅ Initial sync completed");
          // The discovery step also fetches the registry's list once more when
          // the first peer is the registry's own endpoint.
          if (!first.empty() && !stop.stop_requested()) (void)discovery->discover_peers_from_peer(first.front());
          return;
        }
        if (stop.stop_requested()) return;
        orvo_log::warn(kTarget, "⚠️ Initial sync error: {}", result.error().message);
        const std::vector<std::string> known = discovery->current_peers();
        if (known.size() > first.size()) {
          orvo_log::info(kTarget, "🔄 Retrying sync with {} cached peers...", known.size());
          (void)pull_sync::sync_with_peer_list(known, handles, stop);
        }
      });
    });
  } catch (const std::system_error& e) {
    orvo_log::error(kTarget, "Could not start the initial sync task: {}", e.what());
  }
}

void NodeRuntime::spawn_periodic_sync(blockchain_node::SharedPeerDiscovery discovery, pull_sync::SyncHandles handles,
                                      std::chrono::milliseconds pause) {
  std::lock_guard lock(mutex_);
  try {
    tasks_.emplace_back([this, discovery = std::move(discovery), handles = std::move(handles),
                         pause](std::stop_token stop) {
      guarded("Periodic sync", stop, [&] {
        while (!stop.stop_requested()) {
          guarded_round("Periodic sync", [&] { periodic_sync_round(discovery, handles, stop); });
          if (!sleep_for(stop, pause)) break;
        }
      });
    });
  } catch (const std::system_error& e) {
    orvo_log::error(kTarget, "Could not start the periodic sync task: {}", e.what());
  }
}

}  // namespace orvochain_fullnode_wallet::background_tasks
