// What a started node runs besides the caller's thread: the JSON-RPC listener,
// the re-registration loop, the initial sync, the periodic sync and the mining
// threads. The node owns one NodeRuntime (BlockchainNode::runtime); destroying
// it stops every loop at once (they sleep on a condition variable with their
// stop token), joins every thread and closes the listener, so nothing outlives
// the node. A request or a block addition already under way finishes first;
// each request is bounded by the HTTP client's timeout.
//
// The tasks hold clones of the node's shared handles and never lock the node.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "node/blockchain_node.hpp"
#include "node/mining.hpp"
#include "node/pull_sync.hpp"
#include "rpc/server.hpp"

namespace orvochain_fullnode_wallet::background_tasks {

struct StartOptions {
  std::chrono::milliseconds re_registration_pause{std::chrono::seconds(240)};
  std::chrono::milliseconds periodic_sync_pause{std::chrono::seconds(120)};
  // The listener serves all IPv4 interfaces; tests use the loopback address.
  std::string rpc_bind_address = "0.0.0.0";
};

class NodeRuntime {
 public:
  NodeRuntime() = default;
  NodeRuntime(const NodeRuntime&) = delete;
  NodeRuntime& operator=(const NodeRuntime&) = delete;
  // Stops and joins the tasks, then the mining threads, then the listener.
  ~NodeRuntime();

  // True once the node was started (start runs once per node).
  [[nodiscard]] bool started() const;
  void mark_started();

  void set_rpc_server(std::unique_ptr<rpc::RpcServer> server);
  // The port the listener is bound to (the system's choice for port 0).
  [[nodiscard]] std::optional<std::uint16_t> rpc_port() const;

  // Registers `endpoint` at once and then `pause` after each attempt.
  void spawn_re_registration(std::string endpoint, blockchain_node::SharedPeerDiscovery discovery,
                             std::chrono::milliseconds pause);
  // One pass: refresh, sync, then a retry with the known peers or a discovery step.
  void spawn_initial_sync(blockchain_node::SharedPeerDiscovery discovery, pull_sync::SyncHandles handles);
  // A cycle at once and then `pause` after each: refresh, ask the peers, pull.
  void spawn_periodic_sync(blockchain_node::SharedPeerDiscovery discovery, pull_sync::SyncHandles handles,
                           std::chrono::milliseconds pause);

  [[nodiscard]] mining::MiningThreads& mining_threads() { return mining_threads_; }
  // The pauses of mining threads started from now on (tests shorten them).
  void set_mining_timings(mining::MiningTimings timings);
  [[nodiscard]] mining::MiningTimings mining_timings() const;

 private:
  // Sleeps `pause` or until stop is requested; false when stopped.
  bool sleep_for(std::stop_token stop, std::chrono::milliseconds pause);

  mutable std::mutex mutex_;  // guards the fields below; never held while a task runs
  std::condition_variable_any wake_;
  bool started_ = false;
  mining::MiningTimings mining_timings_;
  std::unique_ptr<rpc::RpcServer> rpc_server_;
  std::vector<std::jthread> tasks_;
  // Declared after the tasks so that it is destroyed before them; the
  // destructor orders the shutdown explicitly anyway.
  mining::MiningThreads mining_threads_;
};

}  // namespace orvochain_fullnode_wallet::background_tasks
