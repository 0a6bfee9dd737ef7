// The NFT storage service: places the bytes of an NFT image or metadata document
// with the current provider and answers with a content URI naming them.
//
// Local copies live in one folder, each file named only by the SHA-256 of its
// content (64 lowercase hex digits, no extension), so nothing taken from outside
// ever becomes part of a path. The service keeps no index and never deletes a
// stored file; it reads one back only for a URI that names it by that hash.
//
// Thread safety: none of its own. The NFT client keeps it behind a lock and every
// user (each upload, each provider switch) takes that lock exclusively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/local_rpc_port.hpp"
#include "wallet/nft_error.hpp"
#include "wallet/nft_http.hpp"
#include "wallet/storage_provider.hpp"

namespace orvochain_fullnode_wallet::storage {

// The IPFS node's HTTP API on this machine.
inline constexpr std::string_view kDefaultIpfsApiUrl = "http://127.0.0.1:5001";
// Largest image or document the service accepts; also bounds what the client reads.
inline constexpr std::size_t kMaxContentBytes = 16u << 20;
// The answers of the IPFS node and the native service are small JSON objects (a
// CID and a size; a hash, or the node's own JSON-RPC refusal): an answer longer
// than this, or whose document would take more than four times it, is refused.
inline constexpr std::size_t kMaxStorageReplyBytes = 64u << 10;
inline constexpr std::size_t kMaxStorageReplyDocumentBytes = 4 * kMaxStorageReplyBytes;

// "http://127.0.0.1:<port>": the node's own JSON-RPC address, which is also the
// base URL of the native storage service.
[[nodiscard]] std::string loopback_base_url(std::uint16_t port);
// "<local app data>/orvochain/nft_storage" (or "./orvochain/nft_storage" when the
// known folder cannot be determined).
[[nodiscard]] std::filesystem::path default_local_storage_path();

struct StorageConfig {
  std::string ipfs_gateway = "https://ipfs.io";        // carried for display; never contacted
  std::string arweave_gateway = "https://arweave.net";  // carried for display; never contacted
  std::string native_storage_url;                       // base URL, no path, no trailing slash
  // When set, the native base URL is the node's own listener at its bound port
  // (read at each upload) and native_storage_url is not used.
  std::optional<orvo_platform::LocalRpcPort> native_storage_port;
  std::filesystem::path local_storage_path;
  std::string ipfs_api_url = std::string(kDefaultIpfsApiUrl);  // base URL of the IPFS HTTP API
  RequestTimeouts timeouts;
  std::size_t max_content_bytes = kMaxContentBytes;
};

class StorageManager {
 public:
  // Creates the local folder with its missing parents; starts with OrvoNative.
  // Fails with Kind::invalid_input when an endpoint is not an http(s) URL, and
  // with Kind::io when the folder cannot be created.
  [[nodiscard]] static NftResult<StorageManager> create(StorageConfig config);

  [[nodiscard]] const StorageConfig& config() const { return config_; }
  [[nodiscard]] StorageProvider provider() const { return provider_; }
  // Prints "🔄 Switching storage provider to: <name>" and makes it current.
  void set_provider(StorageProvider provider);

  // SHA-256 of the bytes as 64 lowercase hex digits.
  [[nodiscard]] static std::string calculate_hash(std::string_view bytes);

  // Stores the bytes with the current provider and returns the content URI.
  // Every provider falls back to a local copy when its network attempt fails; an
  // error means no copy could be kept anywhere (or the content is over the cap).
  [[nodiscard]] NftResult<std::string> upload_file(std::string_view bytes);
  // The same for a finished metadata document.
  [[nodiscard]] NftResult<std::string> upload_metadata(std::string_view document);

  // The local copy a content URI names ("<scheme><64 lowercase hex digits>" of any
  // provider), within the content cap; empty when the URI names no such copy (an
  // IPFS CID, say) or it cannot be read.
  [[nodiscard]] std::optional<std::string> read_local_copy(std::string_view uri) const;

  [[nodiscard]] NftResult<std::string> upload_to_ipfs(std::string_view bytes);
  [[nodiscard]] NftResult<std::string> upload_to_arweave(std::string_view bytes);
  [[nodiscard]] NftResult<std::string> upload_to_orvo(std::string_view bytes);
  [[nodiscard]] NftResult<std::string> store_locally(std::string_view bytes);

  // The single network attempts behind the IPFS and native providers.
  // try_ipfs_upload returns the CID the node named.
  [[nodiscard]] NftResult<std::string> try_ipfs_upload(std::string_view bytes) const;
  // Returns "orvo://<hash>" only when the service confirmed it stored these bytes.
  [[nodiscard]] NftResult<std::string> try_orvo_upload(std::string_view url, std::string_view bytes,
                                                       std::string_view hash) const;

 private:
  explicit StorageManager(StorageConfig config) : config_(std::move(config)) {}

  [[nodiscard]] NftResult<std::string> dispatch(std::string_view bytes);
  [[nodiscard]] NftResult<void> check_size(std::string_view bytes) const;
  // Writes the copy under its hash; returns the hash.
  [[nodiscard]] NftResult<std::string> write_local_copy(std::string_view bytes, const std::string& hash) const;

  StorageConfig config_;
  StorageProvider provider_ = StorageProvider::OrvoNative;
};

}  // namespace orvochain_fullnode_wallet::storage
