/*
 * NFTManager queries the node's JSON-RPC for collections and per-owner NFTs and keeps the results
 * in caches, each behind its own mutex and held by shared_ptr, with the storage manager behind a
 * third. create builds the storage manager first, pointing native storage at the RPC URL, then the
 * manager itself. The fetch methods call call_rpc, require an object whose "result" is an array,
 * convert each element, and only then lock a cache to store it; the cached_* accessors return
 * copies taken under the lock.
 */
#include "wallet/nft_manager.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/log.hpp"
#include "wallet/nft_manager_rpc.hpp"

namespace orvochain_fullnode_wallet::nft_manager {
namespace {

using orvochain_core::Json;

// The fallback is used when the element is not an object, or the key is missing or not text.
std::string text_or(const Json& element, const char* key, std::string_view fallback) {
  if (element.is_object()) {
    const auto it = element.find(key);
    if (it != element.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(fallback);
}

// A JSON integer from 0 to 2^64 - 1; fractions, exponents, negatives and texts give none.
std::optional<std::uint64_t> u64_member(const Json& element, const char* key) {
  if (!element.is_object()) return std::nullopt;
  const auto it = element.find(key);
  if (it == element.end()) return std::nullopt;
  // Bounded at the u64 maximum, so larger integers give none rather than wrapping.
  auto v = orvochain_core::json_unsigned(*it, std::numeric_limits<std::uint64_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::uint64_t>(*v);
}

NFTCollectionInfo collection_from_chain(const Json& element) {
  auto contract = orvochain_core::ORV721Contract::create(
      text_or(element, "address", ""), text_or(element, "name", "Unknown"), text_or(element, "symbol", "NFT"),
      text_or(element, "description", ""), "orvo://", text_or(element, "owner", ""),
      static_cast<std::uint8_t>(storage::StorageProvider::OrvoNative));
  contract.collection.max_supply = u64_member(element, "max_supply");
  contract.collection.total_supply = u64_member(element, "total_supply").value_or(0);
  return NFTCollectionInfo{std::move(contract), false};
}

// The element of the reply's "result" list that a JSON pointer lies in
// ("/result/3" and "/result/3/attributes" both give 3); none outside the list.
std::optional<std::size_t> result_element_index(std::string_view path) {
  // Trace: "/result/12/token" keeps "12" and gives 12; "/result/" leaves no digits and "/result/x"
  // no number, so both give none.
  constexpr std::string_view kPrefix = "/result/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  path.remove_prefix(kPrefix.size());
  const std::string_view digits = path.substr(0, path.find('/'));
  std::size_t index = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return index;
}

}  // namespace

NFTManagerConfig NFTManagerConfig::for_node(orvo_platform::LocalRpcPort rpc_port) {
  NFTManagerConfig config;
  // The URL is taken from the port before the port is moved away below.
  config.rpc_url = rpc_port.base_url();
  config.local_rpc_port = std::move(rpc_port);
  config.storage_path = storage::default_local_storage_path();
  return config;
}

// The caches and storage sit behind shared_ptr, so copies of a manager share them.
NFTManager::NFTManager(std::string rpc_url, std::optional<orvo_platform::LocalRpcPort> local_rpc_port,
                       HttpLimits limits, storage::StorageManager storage)
    : rpc_url_(std::move(rpc_url)),
      local_rpc_port_(std::move(local_rpc_port)),
      limits_(limits),
      collections_(std::make_shared<orvo_platform::Mutex<CollectionCache>>()),
      user_nfts_(std::make_shared<orvo_platform::Mutex<UserNftCache>>()),
      storage_(std::make_shared<orvo_platform::Mutex<storage::StorageManager>>(std::move(storage))) {}

// Storage is validated first; its error is returned and no manager is built. HttpLimits from the
// timeouts alone keeps the default body cap and no reply bound.
NftResult<NFTManager> NFTManager::create(NFTManagerConfig config) {
  // The RPC URL is checked with the storage endpoints: it doubles as the native
  // storage service's base URL.
  storage::StorageConfig storage_config;
  // The native storage service is reached at the node's own RPC address.
  storage_config.native_storage_url = config.rpc_url;
  storage_config.native_storage_port = config.local_rpc_port;
  storage_config.local_storage_path = config.storage_path;
  storage_config.ipfs_api_url = config.ipfs_api_url;
  storage_config.timeouts = config.timeouts;
  storage_config.max_content_bytes = config.max_content_bytes;
  auto storage = storage::StorageManager::create(std::move(storage_config));
  if (!storage) return std::unexpected(storage.error());
  return NFTManager(std::move(config.rpc_url), std::move(config.local_rpc_port), HttpLimits{config.timeouts},
                    std::move(*storage));
}

NftResult<std::vector<NFTCollectionInfo>> NFTManager::get_all_collections() {
  orvo_log::println("🔄 Fetching all collections from blockchain...");
  auto reply = call_rpc(limits_, rpc_url(), make_rpc_request("orvo_getAllCollections", Json::array()),
                        HttpFailureTexts{"Failed to fetch collections", "Failed to fetch collections: "});
  if (!reply) return std::unexpected(reply.error());
  const Json* result = nullptr;
  if (reply->is_object()) {
    if (const auto it = reply->find("result"); it != reply->end() && it->is_array()) result = &*it;
  }
  // A method failure ({"error": ...} as the result) lands here too.
  if (result == nullptr) {
    // Any reply without an array "result", an RPC error object included, gets this one message.
    return std::unexpected(NftError(NftError::Kind::invalid_reply, "Invalid collections data format"));
  }

  std::vector<NFTCollectionInfo> collections;
  collections.reserve(result->size());
  // Every element is kept, malformed ones through the defaults of collection_from_chain.
  for (const auto& element : *result) collections.push_back(collection_from_chain(element));
  orvo_log::println("✅ Loaded {} collections from blockchain", collections.size());

  // The lock is taken only after the network call. Entries are keyed by address, so a later one
  // with the same address wins; entries absent from this reply stay cached.
  auto cache = collections_->lock();
  for (const auto& info : collections) (*cache)[info.contract.collection.address] = info;
  return collections;
}

NftResult<std::vector<NFTDisplayInfo>> NFTManager::fetch_nfts_from_blockchain(std::string_view owner) const {
  Json params = Json::array();
  params.push_back(std::string(owner));
  // The parser records each repeated key with its JSON pointer path; the document itself keeps the
  // later value.
  std::vector<orvochain_core::JsonDuplicateKey> duplicates;
  auto reply = call_rpc(limits_, rpc_url(), make_rpc_request("orvo_getUserNFTs", std::move(params)),
                        HttpFailureTexts{"Failed to fetch NFTs", "Failed to fetch NFTs: "}, &duplicates);
  if (!reply) return std::unexpected(reply.error());
  const Json* result = nullptr;
  if (reply->is_object()) {
    if (const auto it = reply->find("result"); it != reply->end() && it->is_array()) result = &*it;
  }
  if (result == nullptr) return std::unexpected(NftError(NftError::Kind::invalid_reply, "Invalid NFT data format"));

  // A key twice anywhere in an element makes it unreadable, like any other
  // fault: the first such key of each element, found in one pass.
  std::unordered_map<std::size_t, std::string_view> first_duplicate;
  for (const auto& d : duplicates) {
    // emplace keeps only the first duplicate recorded for each element; paths outside "result" are
    // ignored.
    if (auto index = result_element_index(d.path)) first_duplicate.emplace(*index, d.key);
  }
  std::vector<NFTDisplayInfo> nfts;
  nfts.reserve(result->size());
  for (std::size_t i = 0; i < result->size(); ++i) {
    const Json& element = (*result)[i];
    auto info = read_nft_display_info(element);
    // A duplicate overrides only a successful read; an element that failed already keeps its own
    // error.
    if (const auto it = first_duplicate.find(i); info && it != first_duplicate.end()) {
      info = std::unexpected(fmt::format("duplicate field `{}`", it->second));
    }
    if (!info) {
      // One unreadable element must not hide the others.
      orvo_log::eprint_line(fmt::format("❌ Failed to deserialize NFT: {}", info.error()));
      orvo_log::eprint_text(fmt::format("   NFT data: {}", orvochain_core::dump_pretty(element)));
      // Skipped elements make the returned list shorter than "result".
      continue;
    }
    nfts.push_back(std::move(*info));
  }
  return nfts;
}

NftResult<std::vector<NFTDisplayInfo>> NFTManager::get_nfts_by_owner(std::string_view owner) {
  orvo_log::println("🔄 Fetching NFTs for {} from blockchain...", owner);
  auto nfts = fetch_nfts_from_blockchain(owner);
  if (!nfts) return std::unexpected(nfts.error());
  auto cache = user_nfts_->lock();
  (*cache)[std::string(owner)] = *nfts;
  orvo_log::println("✅ Loaded {} NFTs for user", nfts->size());
  return nfts;
}

NftResult<void> NFTManager::refresh_user_nfts(std::string_view owner) {
  orvo_log::println("🔄 Refreshing NFTs for {}", owner);
  auto nfts = fetch_nfts_from_blockchain(owner);
  if (!nfts) return std::unexpected(nfts.error());
  auto cache = user_nfts_->lock();
  (*cache)[std::string(owner)] = std::move(*nfts);
  return {};
}

std::optional<orvochain_core::NFTMetadata> NFTManager::local_metadata(std::string_view token_uri) const {
  // The storage lock is held only for the read and released before parsing.
  const auto document = [&] {
    auto storage = storage_->lock();
    return storage->read_local_copy(token_uri);
  }();
  // Any failure, whether no local copy, bad JSON or unreadable metadata, gives none without a
  // reason.
  if (!document) return std::nullopt;
  auto json = orvochain_core::parse_json(*document);
  if (!json) return std::nullopt;
  auto metadata = orvochain_core::read_nft_metadata(*json);
  if (!metadata) return std::nullopt;
  return std::move(*metadata);
}

std::map<std::string, NFTCollectionInfo> NFTManager::cached_collections() const {
  auto cache = collections_->lock();
  // A full copy of the map taken under the lock, so callers never hold it.
  return *cache;
}

std::optional<std::vector<NFTDisplayInfo>> NFTManager::cached_user_nfts(std::string_view owner) const {
  auto cache = user_nfts_->lock();
  const auto it = cache->find(owner);
  if (it == cache->end()) return std::nullopt;
  // A copy of the cached list; later refreshes do not change it.
  return it->second;
}

storage::StorageProvider NFTManager::storage_provider() const {
  auto storage = storage_->lock();
  return storage->provider();
}

}  // namespace orvochain_fullnode_wallet::nft_manager
