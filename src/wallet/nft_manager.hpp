// The NFT client of the desktop program: collections and tokens through the node's
// own JSON-RPC server, images and metadata documents through the storage service.
//
// Every call is one JSON-RPC 2.0 POST to the node's RPC address (loopback and the
// port the node listens on), with a fresh HTTP client bounded by the configured
// timeouts. Write operations count as done only when the node's answer says so:
// a top-level "error", or a "result" object with "error", is reported as failure.
//
// Thread safety: the window keeps one NFTManager behind a Mutex and each job holds
// it for a whole operation. Inside, the collection cache, the per-owner token
// cache and the storage service each sit behind their own lock, taken only for one
// insertion, read or upload; no network wait happens under a cache lock and no two
// of these locks are ever held together. Lock order: the window's NFTManager lock
// -> one of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/nft.hpp"
#include "platform/local_rpc_port.hpp"
#include "platform/mutex.hpp"
#include "wallet/nft_display_info.hpp"
#include "wallet/nft_error.hpp"
#include "wallet/nft_http.hpp"
#include "wallet/storage.hpp"

namespace orvochain_fullnode_wallet::nft_manager {

// One collection known to the client.
struct NFTCollectionInfo {
  orvochain_core::ORV721Contract contract;
  bool created_locally = false;  // made by create_collection in this run, not loaded from the chain
};

// What the node answered to a collection deployment.
struct DeployedCollection {
  std::string contract_address;
  std::string transaction_hash;
};

inline constexpr std::uint16_t kDefaultRpcPort = 12345;

// The node's answer to a write (a mint, a collection, a transfer, a burn) is a
// small JSON-RPC reply; a refusal echoes at most a request's parameters. An
// answer longer than this, or whose document would take more than four times
// it, is a failed call, whatever answers on the port. The lists of
// collections and tokens grow with the chain: the client's cap alone holds them.
inline constexpr std::size_t kMaxWriteReplyBytes = 256u << 10;
inline constexpr std::size_t kMaxWriteReplyDocumentBytes = 4 * kMaxWriteReplyBytes;

struct NFTManagerConfig {
  // Base URL of the node's JSON-RPC server, no path: "http://127.0.0.1:<rpc-port>".
  // Also the base URL of the native storage service.
  std::string rpc_url = storage::loopback_base_url(kDefaultRpcPort);
  // When set, both base URLs follow the node's bound listener port instead
  // (read at each request), so `--rpc-port 0` works too.
  std::optional<orvo_platform::LocalRpcPort> local_rpc_port;
  // Folder of local copies; start-up passes storage::default_local_storage_path().
  std::filesystem::path storage_path;
  std::string ipfs_api_url = std::string(storage::kDefaultIpfsApiUrl);
  RequestTimeouts timeouts;
  // Largest image or metadata document accepted.
  std::size_t max_content_bytes = storage::kMaxContentBytes;

  // The configuration of the running node: its listener's port, the per-user
  // storage folder.
  [[nodiscard]] static NFTManagerConfig for_node(orvo_platform::LocalRpcPort rpc_port);
};

class NFTManager {
 public:
  // Builds the storage service (creating its folder) and the two empty caches.
  // Fails with the storage service's error: an endpoint (the RPC URL included)
  // that is not an http(s) URL, or a folder that cannot be created.
  [[nodiscard]] static NftResult<NFTManager> create(NFTManagerConfig config);

  // The node's JSON-RPC base URL as of now.
  [[nodiscard]] std::string rpc_url() const { return local_rpc_port_ ? local_rpc_port_->base_url() : rpc_url_; }

  // --- Reads ---------------------------------------------------------------

  // All ORV-721 collections of the chain; each replaces the cache entry under its
  // address (entries the node no longer lists stay). Errors: "Failed to fetch
  // collections", "Failed to fetch collections: <status>", "Invalid collections
  // data format", or the decoding error.
  [[nodiscard]] NftResult<std::vector<NFTCollectionInfo>> get_all_collections();
  // The tokens the node lists for `owner` (sent exactly as given). Elements that
  // cannot be read are skipped with two lines on standard error. Touches no cache.
  [[nodiscard]] NftResult<std::vector<NFTDisplayInfo>> fetch_nfts_from_blockchain(std::string_view owner) const;
  // fetch_nfts_from_blockchain, then caches a copy under `owner`.
  [[nodiscard]] NftResult<std::vector<NFTDisplayInfo>> get_nfts_by_owner(std::string_view owner);
  // fetch_nfts_from_blockchain, then caches the list under `owner`.
  [[nodiscard]] NftResult<void> refresh_user_nfts(std::string_view owner);
  // The metadata document a token URI names, read from its local copy (the node
  // lists tokens without their metadata); empty when no copy is kept here or it
  // does not read as a metadata document.
  [[nodiscard]] std::optional<orvochain_core::NFTMetadata> local_metadata(std::string_view token_uri) const;

  // --- Writes --------------------------------------------------------------

  // Stores the image (when a path is given) and the metadata document, then asks
  // the node to mint. Returns the token id passed in. The image must be a readable,
  // non-empty file within the content cap.
  [[nodiscard]] NftResult<std::uint64_t> mint_nft(std::string_view collection, std::string name,
                                                  std::string description,
                                                  const std::optional<std::filesystem::path>& image_path,
                                                  std::vector<orvochain_core::NFTAttribute> attributes,
                                                  std::string_view owner, std::uint64_t token_id);
  // The single orvo_mintNFT call (the metadata is sent as the fifth parameter).
  [[nodiscard]] NftResult<void> mint_nft_via_rpc(std::string_view collection, std::uint64_t token_id,
                                                 std::string_view metadata_uri, std::string_view owner,
                                                 const std::optional<orvochain_core::NFTMetadata>& metadata) const;

  // Deploys a collection on the node and caches it under the node's contract
  // address (created_locally true). Nothing is cached on failure.
  [[nodiscard]] NftResult<DeployedCollection> create_collection(std::string name, std::string symbol,
                                                                std::string description, std::uint64_t max_supply,
                                                                std::string base_uri, std::string owner,
                                                                std::uint8_t storage_type);
  // The single orvo_deployNFTCollection call for a record (max supply 10000 when none).
  [[nodiscard]] NftResult<DeployedCollection> deploy_collection_contract(
      const orvochain_core::ORV721Contract& record) const;

  // Transfers on the node, then refreshes the sender's and the recipient's lists.
  [[nodiscard]] NftResult<void> transfer_nft(std::string_view collection, std::string_view from,
                                             std::string_view to, std::uint64_t token_id);
  [[nodiscard]] NftResult<void> transfer_nft_via_rpc(std::string_view collection, std::string_view from,
                                                     std::string_view to, std::uint64_t token_id) const;
  // Burns on the node, then refreshes the owner's list.
  [[nodiscard]] NftResult<void> burn_nft(std::string_view collection, std::uint64_t token_id, std::string_view owner);
  [[nodiscard]] NftResult<void> burn_nft_via_rpc(std::string_view collection, std::uint64_t token_id,
                                                 std::string_view owner) const;

  // Waits for an upload under way, then switches the provider for the next one.
  void set_storage_provider(storage::StorageProvider provider);

  // --- Snapshots of the caches (copies taken under their locks) -------------
  [[nodiscard]] std::map<std::string, NFTCollectionInfo> cached_collections() const;
  [[nodiscard]] std::optional<std::vector<NFTDisplayInfo>> cached_user_nfts(std::string_view owner) const;
  [[nodiscard]] storage::StorageProvider storage_provider() const;

 private:
  using CollectionCache = std::map<std::string, NFTCollectionInfo>;
  using UserNftCache = std::map<std::string, std::vector<NFTDisplayInfo>, std::less<>>;

  NFTManager(std::string rpc_url, std::optional<orvo_platform::LocalRpcPort> local_rpc_port, HttpLimits limits,
             storage::StorageManager storage);

  [[nodiscard]] NftResult<std::string> upload_image(const std::filesystem::path& path);

  std::string rpc_url_;
  std::optional<orvo_platform::LocalRpcPort> local_rpc_port_;  // overrides rpc_url_ when set
  HttpLimits limits_;
  std::shared_ptr<orvo_platform::Mutex<CollectionCache>> collections_;
  std::shared_ptr<orvo_platform::Mutex<UserNftCache>> user_nfts_;
  std::shared_ptr<orvo_platform::Mutex<storage::StorageManager>> storage_;
};

}  // namespace orvochain_fullnode_wallet::nft_manager
