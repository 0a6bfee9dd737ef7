/*
 * Creates the blockchain node and answers its read-only queries. create first checks and makes the
 * data folder. It then either opens an existing chain store or founds one on a genesis block
 * fetched from peers. Finally it wraps the chain, consensus, mempool, discovery, HTTP client,
 * fetch budget and network height in shared handles for the constructor. Each query takes the
 * chain's lock for one statement or one method body and reads the other shared handles separately.
 */
#include "node/blockchain_node.hpp"

#include <fmt/format.h>

#include <system_error>

#include "core/unicode_text.hpp"
#include "node/pull_sync.hpp"
#include "platform/known_folders.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::blockchain_node {
namespace {

// This is the same target string the background tasks use, so the node's lines and the tasks'
// lines are logged under one target.
constexpr const char* kTarget = "orvochain_fullnode_wallet::blockchain_node";

// A path's debug form: quoted, with backslashes and quotes escaped.
std::string debug_path(const std::filesystem::path& path) {
  // Example: the path C:\d"x becomes "C:\\d\"x", with the surrounding quotes added and each
  // backslash and quote escaped.
  std::string out = "\"";
  for (char c : path.string()) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The text of a contract-storage entry, when it is valid UTF-8.
std::optional<std::string> storage_text(const orvochain_core::State& state, std::string_view contract,
                                        std::string_view key, bool* present) {
  // `present` is set before the UTF-8 check. This lets a caller tell an absent key (false with
  // nullopt) from a present value that is not UTF-8 (true with nullopt). The pointer must not be
  // null.
  auto bytes = state.get_storage(contract, key);
  *present = bytes.has_value();
  if (!bytes) return std::nullopt;
  // The bytes are copied one char each, so any byte values are kept, zero bytes included, until
  // the UTF-8 check below.
  std::string text(bytes->begin(), bytes->end());
  if (!orvochain_core::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Asks each peer in turn; the first block that verifies is the network's
// genesis. Each reply is read within what a genesis reply may take, counted
// in the node's budget.
std::optional<orvochain_core::CheckedGenesis> network_genesis_from(const std::vector<std::string>& peers,
                                                                   const orvo_platform::HttpClient& client,
                                                                   pull_sync::FetchBudget& budget) {
  // An empty peer list returns none at once. The order of the peers decides whose genesis wins,
  // and every fetch draws on the same budget.
  for (const auto& url : peers) {
    auto candidate = pull_sync::fetch_genesis_within_budget(client, url, budget);
    if (!candidate) continue;  // the fetch logged its own lines; try the next peer
    auto checked = genesis_fetch::verify_network_genesis(std::move(*candidate));
    if (!checked) {
      orvo_log::warn(kTarget, "⚠️ Genesis block from {} refused: {}", url, checked.error().message);
      continue;
    }
    return std::move(*checked);
  }
  return std::nullopt;
}

}  // namespace

NodeConfig NodeConfig::for_data_dir(std::filesystem::path data_dir, std::uint16_t rpc_port) {
  // The discovery config is derived from data_dir before data_dir is moved into the config.
  // Reversing these two lines would hand a moved-from path to discovery.
  NodeConfig config;
  config.discovery = peer_discovery::PeerDiscoveryConfig::for_data_dir(data_dir);
  config.data_dir = std::move(data_dir);
  config.rpc_port = rpc_port;
  return config;
}

// bound_rpc_port_ starts as the requested port, so for port 0 it holds 0 until node start
// publishes the port the listener actually bound. p2p_network_ starts as an empty optional behind
// its own mutex.
BlockchainNode::BlockchainNode(orvochain_core::SharedBlockchain chain, orvochain_consensus::SharedConsensus consensus,
                               SharedMempool pool, SharedPeerDiscovery discovery, orvo_platform::HttpClient client,
                               std::filesystem::path data_dir, SharedNetworkHeight network_height,
                               pull_sync::SharedFetchBudget fetch_budget, std::uint16_t rpc_port)
    : chain_(std::move(chain)),
      consensus_(std::move(consensus)),
      mempool_(std::move(pool)),
      p2p_network_(std::make_shared<orvo_platform::Mutex<std::optional<P2PNetwork>>>()),
      data_dir_(std::move(data_dir)),
      peer_discovery_(std::move(discovery)),
      http_client_(std::move(client)),
      network_height_(std::move(network_height)),
      fetch_budget_(std::move(fetch_budget)),
      rpc_port_(rpc_port),
      bound_rpc_port_(rpc_port) {}

NodeResult<BlockchainNode> BlockchainNode::create(std::uint16_t rpc_port) {
  // This overload uses the platform's default data folder.
  return create(NodeConfig::for_data_dir(orvo_platform::orvochain_data_dir(), rpc_port));
}

NodeResult<BlockchainNode> BlockchainNode::create(NodeConfig config) {
  const std::filesystem::path data_dir = config.data_dir;
  // The Unicode check runs before anything is created, so a rejected path leaves the disk
  // untouched.
  if (!orvochain_core::is_valid_utf8(data_dir.string())) {
    return node_error(fmt::format("Data folder path is not valid Unicode text: {}", debug_path(data_dir)));
  }
  std::error_code ec;
  // An already existing folder is not an error; ec is set only when creation really fails.
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return node_error(fmt::format("Failed to create data folder {}: {}", debug_path(data_dir), ec.message()));

  // Only a store holding a chain counts: a first start killed between creating
  // the database and writing the network's genesis block leaves one without a
  // height record, and opening that would found a local chain of its own.
  const std::filesystem::path db_path = data_dir / "blockchain.db";
  auto holds_chain = orvochain_core::Blockchain::holds_chain(db_path);
  if (!holds_chain) return node_error(holds_chain.error().message());

  orvo_platform::HttpClientOptions options;
  // These timeouts already bound the genesis requests made further down in this function, not only
  // the node's later traffic.
  options.request_timeout = config.request_timeout;
  options.connect_timeout = config.connect_timeout;
  auto client = orvo_platform::HttpClient::create(options);
  if (!client) return node_error(client.error().message);

  auto discovery = PeerDiscovery::create(std::move(config.discovery));
  if (!discovery) return std::unexpected(discovery.error());
  // Discovery is shared as const. refresh_peers and current_peers are called through this const
  // handle here and in the query methods.
  auto shared_discovery = std::make_shared<const PeerDiscovery>(std::move(*discovery));

  // The node's one budget for the replies its pulls read, there before the
  // first start's genesis fetch, which draws on it too.
  auto fetch_budget = std::make_shared<pull_sync::FetchBudget>(pull_sync::kFetchBudgetBytes);

  // Exactly one of three paths fills `chain`: open the existing store, found a chain on the
  // network's genesis, or open the store as is and let it found a local genesis. Every other
  // outcome returns early, so the dereference below always finds a value.
  std::optional<orvochain_core::Blockchain> chain;
  bool from_network = false;
  if (*holds_chain) {
    auto opened = orvochain_core::Blockchain::open(db_path);
    if (!opened) return node_error(opened.error().message());
    chain.emplace(std::move(*opened));
  } else {
    orvo_log::info(kTarget, "📭 No existing blockchain database found - fetching network genesis...");
    // If refresh_peers yields no peers, network_genesis_from returns none and the node falls back
    // to a local genesis.
    const auto peers = shared_discovery->refresh_peers();
    if (auto genesis = network_genesis_from(peers, *client, *fetch_budget)) {
      orvo_log::info(kTarget, "✅ Fetched network genesis block, initializing blockchain...");
      auto created = create_blockchain_with_genesis(db_path, std::move(*genesis));
      if (!created) return std::unexpected(created.error());  // no local genesis at this point
      chain.emplace(std::move(*created));
      from_network = true;
    } else {
      orvo_log::warn(kTarget, "⚠️ Could not fetch network genesis - will create local genesis (may cause sync issues)");
      // Opening a store that holds no chain founds a local genesis, which the warning above says
      // may not match the network.
      auto opened = orvochain_core::Blockchain::open(db_path);
      if (!opened) return node_error(opened.error().message());
      chain.emplace(std::move(*opened));
    }
  }

  auto shared_chain = std::make_shared<orvo_platform::Mutex<orvochain_core::Blockchain>>(std::move(*chain));
  auto consensus = std::make_shared<orvo_platform::Mutex<orvochain_consensus::HybridConsensus>>();
  orvo_log::info(kTarget, "{}{}",
                 from_network ? "📦 Blockchain node initialized with network genesis at: "
                              : "📦 Blockchain node initialized at: ",
                 debug_path(data_dir));

  const std::uint64_t local_height = shared_chain->lock()->height();
  // The network height is seeded with the local height, so a store at height 120 starts with
  // network height 120. No blocks count as missing before the first sync learns otherwise.
  auto network_height = std::make_shared<std::atomic<std::uint64_t>>(local_height);

  return BlockchainNode(std::move(shared_chain), std::move(consensus), std::make_shared<mempool::Mempool>(),
                        std::move(shared_discovery), std::move(*client), data_dir, std::move(network_height),
                        std::move(fetch_budget), config.rpc_port);
}

NodeResult<orvochain_core::Blockchain> BlockchainNode::create_blockchain_with_genesis(
    const std::filesystem::path& path, orvochain_core::CheckedGenesis genesis) {
  auto chain = orvochain_core::Blockchain::new_with_genesis(path, std::move(genesis));
  if (!chain) return node_error(chain.error().message());
  return std::move(*chain);
}

NetworkStats BlockchainNode::get_network_stats() const {
  NetworkStats stats;
  stats.local_height = chain_->lock()->height();  // released before the pool and the peer set are read
  // Element 0 of the mempool statistics tuple is the count reported as pending transactions.
  stats.pending_transactions = std::get<0>(mempool_->get_mempool_stats());
  stats.network_height = network_height_->load();
  stats.peer_count = peer_discovery_->current_peers().size();
  stats.is_mining = mining_.is_mining;
  stats.mining_address = mining_.mining_address;
  return stats;
}

std::tuple<std::size_t, std::uint64_t, std::uint64_t> BlockchainNode::get_mempool_stats() const {
  return mempool_->get_mempool_stats();
}

// Rows run from the tip downward. With top 5 and count 3 this gives heights 5, 4 and 3; with count
// 10 it gives the six heights 5 to 0. The i <= top bound stops before the unsigned height would
// wrap. A height beyond the held blocks is skipped, which yields fewer rows. Count 0 gives an
// empty list.
std::vector<BlockInfo> BlockchainNode::get_latest_blocks(std::size_t count) const {
  auto chain = chain_->lock();
  const std::uint64_t top = chain->height();
  std::vector<BlockInfo> rows;
  for (std::uint64_t i = 0; i < count && i <= top; ++i) {
    const auto& blocks = chain->blocks();
    const std::uint64_t height = top - i;
    if (height >= blocks.size()) continue;
    const auto& block = blocks[height];
    rows.push_back(BlockInfo{block.header.height, block.header.hash, block.header.miner,
                             block.header.timestamp.unix_seconds(), block.transactions.size()});
  }
  return rows;
}

std::vector<DeployedContract> BlockchainNode::get_deployed_contracts() const {
  auto chain = chain_->lock();
  const auto& state = chain->state();
  std::vector<DeployedContract> rows;
  for (const auto& address : state.get_all_contracts()) {
    bool type_present = false;
    bool name_present = false;
    // A type that is absent, or present but not UTF-8, is shown as ORV-20.
    const std::string contract_type =
        storage_text(state, address.text(), "contract_type", &type_present).value_or("ORV-20");
    auto name = storage_text(state, address.text(), "name", &name_present);
    std::string shown_name;
    // A valid name is shown as is, and a present but non-UTF-8 name shows "Unknown". Without a
    // name, an ORV-721 contract shows "NFT Collection" and every other type shows "Token
    // Contract".
    if (name) {
      shown_name = *name;
    } else if (name_present) {
      shown_name = "Unknown";  // present but not UTF-8
    } else {
      shown_name = contract_type == "ORV-721" ? "NFT Collection" : "Token Contract";
    }
    rows.push_back(DeployedContract{address.text(), std::move(shown_name), contract_type});
  }
  // This line is printed on every call, while the chain's lock is still held.
  orvo_log::println("📋 Found {} deployed contracts in blockchain state", rows.size());
  return rows;
}

std::vector<std::string> BlockchainNode::get_known_peers() const { return peer_discovery_->current_peers(); }

std::optional<orvochain_core::TransactionConfirmation> BlockchainNode::get_transaction_confirmation(
    std::string_view id) const {
  // The confirmation is looked up under the chain's lock and returned by value once the lock is
  // released.
  return chain_->lock()->get_transaction_confirmation(id);
}

std::uint64_t BlockchainNode::get_blockchain_height() const { return chain_->lock()->height(); }

orvochain_core::u128 BlockchainNode::get_balance(std::string_view address) const {
  return chain_->lock()->state().get_balance(address);
}

// The nonce comes from the chain itself rather than from its state, unlike the balance just above.
std::uint64_t BlockchainNode::get_nonce(std::string_view address) const { return chain_->lock()->get_nonce(address); }

}  // namespace orvochain_fullnode_wallet::blockchain_node
