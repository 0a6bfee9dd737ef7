// The window state, FullNodeWalletGUI, and how the window is organised.
//
//   frame (frame.cpp: FullNodeWalletGUI::update, once per frame on the
//   interface thread)
//     -> the top panel with the tab bar, then the result slots taken once,
//        then the central panel with the banner and the view of the current
//        tab (views/*_view.cpp), the dialog windows (windows/*_window.cpp),
//        the bottom panel with the status line
//     -> views and windows only draw from this state and edit its form fields;
//        every action that waits on the node, the wallet store, the NFT client,
//        files or the network starts a job (start_job, jobs/*.cpp)
//     -> jobs run on the JobRunner with clones of the shared handles and copies
//        of the inputs they need, never the state itself, and report through
//        result slots and shared lists (result_slot.hpp), the node and wallet
//        state that the next refresh reads, and lines on standard output
//     -> the refresh cycle (refresh.hpp) is such a job too: at most one in
//        flight, its results taken by the frame like any slot.
//
// Nothing here waits: the frame never joins a job, never takes the node's or a
// manager's lock, and never touches the network. Drawing goes through Ui
// (ui.hpp), so the whole frame runs against RecordingUi in tests.
//
// Lock order of the jobs: wallet manager -> node -> chain store or consensus;
// NFT client -> its caches and storage; a slot or shared list last, for one
// post or replacement. The node's lock is taken only to copy handles or for
// quick calls, never across an HTTP request.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/clock.hpp"
#include "gui/job_runner.hpp"
#include "gui/nft_forms.hpp"
#include "gui/result_slot.hpp"
#include "gui/ui.hpp"
#include "node/blockchain_node.hpp"
#include "node/startup.hpp"
#include "platform/local_rpc_port.hpp"
#include "platform/mutex.hpp"
#include "wallet/nft_manager.hpp"
#include "wallet/storage_provider.hpp"
#include "wallet/wallet_info.hpp"
#include "wallet/wallet_manager.hpp"

namespace orvochain_fullnode_wallet::gui {

using blockchain_node::BlockInfo;
using blockchain_node::DeployedContract;
using blockchain_node::NetworkStats;
using nft_manager::NFTCollectionInfo;
using nft_manager::NFTDisplayInfo;
using wallet_manager::WalletInfo;
using SharedNftManager = std::shared_ptr<orvo_platform::Mutex<nft_manager::NFTManager>>;

// The tabs of the central panel, in the tab bar's order.
enum class Tab { Dashboard, Wallets, Mining, Network, Mempool, Explorer };

// One transaction the window follows in its Recent Activity row.
struct RecentTx {
  std::string hash;
  std::string status = "Unknown";  // or the TransactionStatus variant name
  std::uint64_t confirmations = 0;
  std::uint64_t required_confirmations = 0;
  bool is_final = false;
  // Left the pool without entering a block (a block refused it): it will
  // never be confirmed.
  bool dropped = false;
  friend bool operator==(const RecentTx&, const RecentTx&) = default;
};

// The node pool's figures from the last refresh.
struct MempoolStats {
  std::uint64_t pending_count = 0;
  std::uint64_t total_size = 0;  // bytes
  std::uint64_t total_fees = 0;
};

// At most one NFT data refresh runs at a time (jobs/nft_refresh_job.cpp): a
// start while one runs only marks `again`, and the running one then asks for a
// refresh when it ends.
struct NftRefreshGate {
  std::atomic<bool> running{false};
  std::atomic<bool> again{false};
};

// What the Export Private Key window shows: a wallet's exported key, a key pair
// just generated, or why an export failed. The key is wiped when the window
// closes (export_window.cpp).
struct KeyWindowData {
  std::string address;
  std::string text;  // the private key (64 hex digits), or the failure's reason
  bool failed = false;
  std::optional<std::string> public_key;  // a generated key pair only
  // Why a wallet's export failed: the window's advice depends on it.
  wallet_manager::WalletErrc failure = wallet_manager::WalletErrc::other;
};

// Outcomes of the jobs whose end the window waits for (without blocking).
struct ExportOutcome {
  std::string address;
  bool ok = false;
  std::string text;  // the private key, or the failure's reason
  wallet_manager::WalletErrc failure = wallet_manager::WalletErrc::other;
};
struct MiningOutcome {
  std::string address;
  bool ok = false;
  std::string error;
};
enum class StakingJob { none, registering, unregistering };
struct StakingOutcome {
  bool registration = true;  // false: the validator's removal
  bool ok = false;
  std::string error;
};

// The handles start-up gives the window.
struct WindowServices {
  SharedBlockchainNode node;
  startup::SharedP2PNetwork p2p_network;  // kept, never used by the window
  wallet_manager::SharedWalletManager wallet_manager;
  // The node's own JSON-RPC listener, for the jobs that call it.
  orvo_platform::LocalRpcPort rpc_port{0};
};

// A start-up failure of the window state ("Failed to create NFT manager").
struct WindowError {
  std::string message;
  std::string cause;
};

struct RefreshResult;  // refresh.hpp

class FullNodeWalletGUI {
 public:
  // Builds the state: the result slots and shared lists, the NFT client on its
  // storage folder (from `nft_config`), every field at its initial value; then
  // starts the first refresh. `clock` and `runner` must outlive the state.
  [[nodiscard]] static std::expected<std::unique_ptr<FullNodeWalletGUI>, WindowError> create(
      WindowServices services, nft_manager::NFTManagerConfig nft_config, const Clock& clock, JobRunner& runner);

  FullNodeWalletGUI(const FullNodeWalletGUI&) = delete;
  FullNodeWalletGUI& operator=(const FullNodeWalletGUI&) = delete;
  ~FullNodeWalletGUI();

  // One frame (frame.cpp).
  void update(Ui& ui);

  // Asks for a refresh (refresh.cpp). It starts at once unless one is in
  // flight; then it runs right after that one delivers. Never waits.
  void refresh_data();
  // Starts `job` on the runner; when no thread can be started, prints
  // "❌ Could not start {name}: {reason}" on standard error, posts it to the
  // banner as a failure and returns false.
  bool start_job(std::string name, JobRunner::Job job);

  [[nodiscard]] const Clock& clock() const { return clock_; }
  [[nodiscard]] JobRunner& runner() { return runner_; }
  [[nodiscard]] const WindowServices& services() const { return services_; }
  // Jobs that change what a refresh shows (wallet created, imported, default
  // changed) set this flag; the next frame starts a refresh.
  [[nodiscard]] const std::shared_ptr<std::atomic<bool>>& refresh_request() const { return refresh_request_; }
  [[nodiscard]] bool refresh_in_flight() const { return refresh_in_flight_; }

  // --- The state record (touched on the interface thread only) ------------
  SharedBlockchainNode node;
  wallet_manager::SharedWalletManager wallet_manager;

  // Inputs of the Wallets, Send Transaction and Mining views.
  std::string new_wallet_name;
  std::string import_private_key;
  std::string send_to_address;
  std::string send_amount;
  std::string mining_address_input;
  std::optional<std::string> send_from_address;
  std::string send_refusal;  // why the last Send click was refused, shown in the window
  // Export Private Key window.
  std::optional<KeyWindowData> export_data;

  // Cached copy of node and wallet data, renewed by the refresh cycle.
  std::optional<NetworkStats> network_stats;
  std::vector<BlockInfo> latest_blocks;  // at most 10, newest first
  std::vector<WalletInfo> wallets;
  std::vector<std::string> peers;
  std::vector<PlotPoint> mining_history;  // (minutes since plot_started_at, blocks per minute), at most 50

  // Staking panel.
  std::string stake_amount_input;
  std::optional<std::string> staking_wallet;

  // Banner: what it shows, how the poster meant it, and since when.
  std::optional<std::string> banner_tx_hash;
  Outcome banner_outcome = Outcome::success;
  std::vector<RecentTx> recent_transactions;  // newest first; sent transfers enter it
  ResultSlot<Notice> last_sent_tx;

  // Jobs of the Wallets and Mining tabs that the window waits for: each flag
  // is set while its job runs and cleared when its outcome is taken.
  ResultSlot<ExportOutcome> export_outcome;
  bool export_pending = false;
  ResultSlot<MiningOutcome> mining_outcome;
  bool mining_starting = false;
  ResultSlot<StakingOutcome> staking_outcome;
  StakingJob staking_job = StakingJob::none;

  // Success! window.
  std::string success_title;
  std::string success_message;
  std::vector<std::pair<std::string, std::string>> success_details;
  Outcome success_outcome = Outcome::success;
  ResultSlot<SuccessDialog> success_dialog;

  // Deploy Smart Contract window.
  std::string contract_bytecode;
  std::string contract_value;
  std::string contract_gas_limit = "3000000";
  std::optional<std::string> contract_deployer;
  std::optional<std::string> deploy_form_error;  // why the last Deploy was refused
  SharedList<DeployedContract> deployed_contracts;

  // NFT client and its lists.
  std::string mint_amount = "1";
  SharedNftManager nft_manager;
  SharedList<NFTCollectionInfo> nft_collections;
  SharedList<NFTDisplayInfo> user_nfts;
  std::shared_ptr<NftRefreshGate> nft_refresh_gate = std::make_shared<NftRefreshGate>();
  // Posted by the collection and mint jobs when they succeed (nft_forms.hpp).
  ResultSlot<CollectionForm> collection_created;
  ResultSlot<MintForm> nft_minted;

  // Create NFT Collection window.
  std::string collection_name;
  std::string collection_symbol;
  std::string collection_description;
  std::string collection_base_uri = "orvo://";
  std::string collection_max_supply = "10000";
  // The chooser's storage kind for new collections; absent: the provider in force.
  std::optional<storage::StorageProvider> collection_storage_type;
  std::optional<std::string> collection_form_error;  // why the last click was refused

  // Mint NFT window.
  std::optional<std::string> mint_collection;
  std::string mint_name;
  std::string mint_token_id;
  std::string mint_description;
  std::string mint_image_path;  // empty: no image
  bool focus_image_path = false;  // "📁 Choose Image File" puts the cursor in the path field
  std::vector<MintAttribute> mint_attributes;
  std::string attribute_trait_input;
  std::string attribute_value_input;
  std::string attribute_display_type_input;
  std::optional<std::string> mint_form_error;  // why the last click was refused

  // Transfer NFT and Burn NFT windows.
  std::string nft_transfer_to;
  std::optional<std::string> nft_transfer_collection;
  std::optional<std::string> nft_transfer_from;
  std::optional<std::string> nft_transfer_error;  // why the last Transfer was refused
  std::optional<std::string> nft_burn_collection;
  std::optional<std::string> nft_burn_owner;
  std::optional<std::uint64_t> selected_token_id;

  // Plain values.
  Instant last_refresh{};
  // The plot's base, set by the first frame of the Dashboard with statistics.
  std::optional<Instant> plot_started_at;
  Instant last_plot_sample_at{};
  std::optional<Instant> banner_shown_at;
  Tab current_tab = Tab::Dashboard;
  MempoolStats mempool_stats;
  std::vector<mempool::MempoolEntry> mempool_transactions;  // the first pooled ones, in mining order
  std::uint64_t last_plot_height = 0;
  bool show_send_dialog = false;
  bool show_export_dialog = false;
  bool show_success_dialog = false;
  bool show_deploy_dialog = false;
  bool show_create_collection_dialog = false;
  bool show_mint_dialog = false;
  bool show_storage_settings = false;
  bool show_transfer_dialog = false;
  bool show_burn_dialog = false;
  bool is_staking = false;
  bool auto_peer_discovery = true;
  // The provider last chosen in Storage Settings: the one in force once the
  // switch jobs have run. They apply `storage_provider_wanted`, the last click,
  // whatever order they run in.
  storage::StorageProvider selected_storage_provider = storage::StorageProvider::OrvoNative;
  std::shared_ptr<std::atomic<storage::StorageProvider>> storage_provider_wanted =
      std::make_shared<std::atomic<storage::StorageProvider>>(storage::StorageProvider::OrvoNative);

 private:
  FullNodeWalletGUI(WindowServices services, const Clock& clock, JobRunner& runner);

  // Refresh cycle (refresh.cpp).
  void start_refresh();
  void apply_refresh(RefreshResult result);
  // Frame steps (frame.cpp).
  void take_slots();

  WindowServices services_;
  const Clock& clock_;
  JobRunner& runner_;
  ResultSlot<RefreshResult> refresh_results_;  // posted by the refresh job
  std::shared_ptr<std::atomic<bool>> refresh_request_ = std::make_shared<std::atomic<bool>>(false);
  bool refresh_in_flight_ = false;
};

}  // namespace orvochain_fullnode_wallet::gui
