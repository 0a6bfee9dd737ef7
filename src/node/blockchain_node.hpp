// The node object: shared handles to the chain store, the consensus object, the
// transaction pool, peer discovery and the P2P identity slot, the HTTP client for
// outgoing JSON-RPC calls, the network height learned from peers, the mining
// state and the RPC port; and the read-only queries the window uses.
// Log target "orvochain_fullnode_wallet::blockchain_node".
//
// Thread safety: the node itself is used behind its own lock
// (SharedBlockchainNode); its callers (start-up, the node-start task, the
// window's jobs) hold that lock around each call. Background tasks and the
// mining thread never lock the node: they take clones of the shared handles.
// Lock order: node lock -> chain lock or consensus lock -> the pool's and the
// peer set's own locks. The queries take the chain lock inside the node lock and
// never the reverse; get_network_stats releases the chain lock before it reads
// the pool and the peer set.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "consensus/hybrid.hpp"
#include "core/block.hpp"
#include "core/chain.hpp"
#include "core/chain_index.hpp"
#include "core/json.hpp"
#include "node/error.hpp"
#include "node/fetch_budget.hpp"
#include "node/genesis_fetch.hpp"
#include "node/mempool.hpp"
#include "node/p2p_network.hpp"
#include "node/peer_discovery.hpp"
#include "node/rpc_client.hpp"
#include "platform/http_client.hpp"
#include "platform/local_rpc_port.hpp"
#include "platform/mutex.hpp"

namespace orvochain_fullnode_wallet::background_tasks {
class NodeRuntime;
struct StartOptions;
}  // namespace orvochain_fullnode_wallet::background_tasks

namespace orvochain_fullnode_wallet::blockchain_node {

struct NetworkStats {
  std::uint64_t local_height = 0;
  std::uint64_t network_height = 0;
  std::size_t pending_transactions = 0;
  std::size_t peer_count = 0;
  bool is_mining = false;
  std::optional<std::string> mining_address;
};

struct BlockInfo {
  std::uint64_t height = 0;
  std::string hash;
  std::string miner;
  std::int64_t timestamp = 0;  // whole UNIX seconds
  std::size_t transaction_count = 0;
};

// (contract address, name, contract type)
struct DeployedContract {
  std::string address;
  std::string name;
  std::string contract_type;
  friend bool operator==(const DeployedContract&, const DeployedContract&) = default;
};

// The mining state; changed only by mining start and stop under the node lock.
struct MiningState {
  bool is_mining = false;
  std::optional<std::string> mining_address;
  // The current mining thread's run flag: true while it may go on.
  std::shared_ptr<std::atomic<bool>> mining_flag;
};

using SharedMempool = std::shared_ptr<mempool::Mempool>;
using SharedPeerDiscovery = std::shared_ptr<const PeerDiscovery>;
using SharedP2PSlot = std::shared_ptr<orvo_platform::Mutex<std::optional<P2PNetwork>>>;
using SharedNetworkHeight = std::shared_ptr<std::atomic<std::uint64_t>>;

struct NodeConfig {
  std::filesystem::path data_dir;  // holds blockchain.db and peers_cache.json
  std::uint16_t rpc_port = 12345;
  std::chrono::milliseconds request_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(5)};
  peer_discovery::PeerDiscoveryConfig discovery;

  // The endpoints in force (build defaults, environment overrides), 10-second
  // requests, the peer cache in `data_dir`.
  [[nodiscard]] static NodeConfig for_data_dir(std::filesystem::path data_dir, std::uint16_t rpc_port);
};

class BlockchainNode {
 public:
  // The node on the per-user data folder ("orvochain" under the roaming
  // application-data folder, or "./orvochain").
  [[nodiscard]] static NodeResult<BlockchainNode> create(std::uint16_t rpc_port);
  // Creates the data folder, then opens "blockchain.db" in it; without a store,
  // asks the known peers for the network's genesis block (the first that
  // verifies wins) or, when none gives one, creates a local genesis block.
  [[nodiscard]] static NodeResult<BlockchainNode> create(NodeConfig config);

  // Blockchain::new_with_genesis with its error as the node's.
  [[nodiscard]] static NodeResult<orvochain_core::Blockchain> create_blockchain_with_genesis(
      const std::filesystem::path& path, orvochain_core::CheckedGenesis genesis);

  // Outgoing JSON-RPC (no node needed; any thread, no lock held).
  [[nodiscard]] static NodeResult<orvochain_core::Json> rpc_call_value(const orvo_platform::HttpClient& client,
                                                                       std::string_view endpoint,
                                                                       std::string_view method,
                                                                       const orvochain_core::Json& params) {
    return rpc_client::rpc_call_value(client, endpoint, method, params);
  }
  [[nodiscard]] static NodeResult<orvochain_core::Block> fetch_network_genesis(const orvo_platform::HttpClient& client,
                                                                               std::string_view endpoint) {
    return genesis_fetch::fetch_network_genesis(client, endpoint);
  }

  // Queries for the window; each waits for the chain lock when it needs it.
  [[nodiscard]] NetworkStats get_network_stats() const;
  [[nodiscard]] std::tuple<std::size_t, std::uint64_t, std::uint64_t> get_mempool_stats() const;
  // At most `count` rows, newest first.
  [[nodiscard]] std::vector<BlockInfo> get_latest_blocks(std::size_t count) const;
  // Prints "📋 Found {} deployed contracts in blockchain state".
  [[nodiscard]] std::vector<DeployedContract> get_deployed_contracts() const;
  [[nodiscard]] std::vector<std::string> get_known_peers() const;
  [[nodiscard]] std::optional<orvochain_core::TransactionConfirmation> get_transaction_confirmation(
      std::string_view id) const;
  [[nodiscard]] std::uint64_t get_blockchain_height() const;
  [[nodiscard]] orvochain_core::u128 get_balance(std::string_view address) const;
  [[nodiscard]] std::uint64_t get_nonce(std::string_view address) const;

  // The shared handles, for the node-start task, sync and mining to clone.
  [[nodiscard]] const orvochain_core::SharedBlockchain& chain() const { return chain_; }
  [[nodiscard]] const orvochain_consensus::SharedConsensus& consensus() const { return consensus_; }
  [[nodiscard]] const SharedMempool& mempool() const { return mempool_; }
  [[nodiscard]] const SharedP2PSlot& p2p_network() const { return p2p_network_; }
  [[nodiscard]] const SharedPeerDiscovery& peer_discovery() const { return peer_discovery_; }
  // Immutable and safe for concurrent requests; tasks keep copies.
  [[nodiscard]] const orvo_platform::HttpClient& http_client() const { return http_client_; }
  [[nodiscard]] const SharedNetworkHeight& network_height() const { return network_height_; }
  // The one budget of every pull the node makes (initial, periodic and the
  // window's syncs), which its first start's genesis fetch drew on too.
  [[nodiscard]] const pull_sync::SharedFetchBudget& fetch_budget() const { return fetch_budget_; }
  [[nodiscard]] const std::filesystem::path& data_dir() const { return data_dir_; }
  [[nodiscard]] std::uint16_t rpc_port() const { return rpc_port_; }
  // The listener's port as it becomes known (the configured one until it binds).
  [[nodiscard]] const orvo_platform::LocalRpcPort& bound_rpc_port() const { return bound_rpc_port_; }
  [[nodiscard]] const MiningState& mining() const { return mining_; }
  [[nodiscard]] MiningState& mining() { return mining_; }

  // Node start (node_start.cpp): the RPC listener, the node's P2P identity, a
  // peer refresh and registration, then the re-registration, initial sync and
  // periodic sync tasks. Fails only when the P2P identity cannot be built.
  // start() does it all under the caller's lock; the node-start task
  // (node_start.hpp) releases the lock before the network part.
  [[nodiscard]] NodeResult<void> start();
  [[nodiscard]] NodeResult<void> start(const background_tasks::StartOptions& options);
  // Refreshes the peer list and syncs with it; logs nothing of its own.
  [[nodiscard]] NodeResult<void> manual_sync();
  // Mining control (mining_control.cpp): start fails when the chain is more than
  // 10 blocks behind the network height; stop returns at once.
  [[nodiscard]] NodeResult<void> start_mining(const orvochain_crypto::Address& miner);
  void stop_mining();
  // Validator registry through the consensus lock (staking.cpp).
  [[nodiscard]] NodeResult<void> register_pos_validator(const orvochain_crypto::Address& address,
                                                        orvochain_core::u128 stake);
  [[nodiscard]] NodeResult<void> unregister_pos_validator(const orvochain_crypto::Address& address);
  // Admits a signed transaction to the pool and hands it to the P2P identity
  // (submission.cpp); fails when the pool refused it.
  [[nodiscard]] NodeResult<void> send_transaction(const orvochain_core::Transaction& transaction);

  // The node's tasks, RPC listener and mining threads (background_tasks.hpp),
  // made on first use.
  [[nodiscard]] background_tasks::NodeRuntime& runtime();

 private:
  BlockchainNode(orvochain_core::SharedBlockchain chain, orvochain_consensus::SharedConsensus consensus,
                 SharedMempool pool, SharedPeerDiscovery discovery, orvo_platform::HttpClient client,
                 std::filesystem::path data_dir, SharedNetworkHeight network_height,
                 pull_sync::SharedFetchBudget fetch_budget, std::uint16_t rpc_port);

  orvochain_core::SharedBlockchain chain_;
  orvochain_consensus::SharedConsensus consensus_;
  SharedMempool mempool_;
  SharedP2PSlot p2p_network_;  // empty until the node is started
  std::filesystem::path data_dir_;
  MiningState mining_;
  SharedPeerDiscovery peer_discovery_;
  orvo_platform::HttpClient http_client_;
  SharedNetworkHeight network_height_;  // last height a peer reported; the local height at construction
  pull_sync::SharedFetchBudget fetch_budget_;
  std::uint16_t rpc_port_;
  orvo_platform::LocalRpcPort bound_rpc_port_;
  // Last, so it goes first: its destructor stops and joins every task and mining
  // thread of the node while the handles above are still alive.
  std::shared_ptr<background_tasks::NodeRuntime> runtime_;
};

// Start-up's handle: the node behind its lock, which serves waiters in the order
// in which they asked (the window's jobs queue behind the node-start task and
// are not overtaken by it).
using NodeMutex = orvo_platform::Mutex<BlockchainNode, orvo_platform::FairLock>;
using SharedBlockchainNode = std::shared_ptr<NodeMutex>;

}  // namespace orvochain_fullnode_wallet::blockchain_node

namespace orvochain_fullnode_wallet {
using blockchain_node::BlockchainNode;
using blockchain_node::NodeMutex;
using blockchain_node::SharedBlockchainNode;
}  // namespace orvochain_fullnode_wallet
