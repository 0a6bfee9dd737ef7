// The write operations of the NFT client: minting, collection creation, transfer,
// burn and the storage-provider switch.
#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "core/outside_record.hpp"
#include "crypto/hash.hpp"
#include "crypto/hex.hpp"
#include "platform/file_io.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"
#include "wallet/nft_manager.hpp"
#include "wallet/nft_manager_json_debug.hpp"
#include "wallet/nft_manager_rpc.hpp"

namespace orvochain_fullnode_wallet::nft_manager {
namespace {

using orvochain_core::Json;
using orvo_platform::log_text_unquoted;

// deploy_collection_contract uses this when the record carries no max supply. create_collection
// always sets one from its argument, so it applies only to records built elsewhere.
constexpr std::uint64_t kDefaultMaxSupply = 10000;

// These are the reply caps for write answers. The first two texts name where the answer comes from
// and what it is in the decoding errors.
constexpr orvochain_core::OutsideRecord kWriteReply{"the node", "an answer to a write", kMaxWriteReplyBytes,
                                                   kMaxWriteReplyDocumentBytes};

// The client's limits, with the answer held to what an answer to a write can be.
HttpLimits write_limits(HttpLimits limits) {
  // Only the reply record changes and the timeouts stay as configured. The parameter is a copy, so
  // limits_ itself is untouched.
  limits.reply = &kWriteReply;
  return limits;
}

// These are seconds of the system clock. They feed only the placeholder address, so two
// collections with the same name and owner created in the same second get the same placeholder.
std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "0x" and the first 20 bytes of SHA-256(name || owner || decimal UNIX seconds):
// a placeholder until the node names the contract.
std::string local_collection_address(std::string_view name, std::string_view owner, std::int64_t now) {
  // The three parts are joined with no separator: name "Art", owner "0xab" and time 42 hash the
  // text "Art0xab42".
  const std::string input = fmt::format("{}{}{}", name, owner, now);
  const auto digest = orvochain_crypto::MultiHash::sha256(input);
  // 20 of the 32 digest bytes give 40 hex characters after "0x".
  return "0x" + orvochain_crypto::to_hex(std::span<const std::uint8_t>(digest.data(), 20));
}

}  // namespace

NftResult<std::string> NFTManager::upload_image(const std::filesystem::path& path) {
  // The cap is read under the storage lock, which is released before the file is touched, so no
  // file reading happens under it.
  const std::size_t cap = [&] {
    auto storage = storage_->lock();
    return storage->config().max_content_bytes;
  }();
  // Say "too large" before reading a huge file into memory.
  std::error_code ec;
  // When the size cannot be queried (ec set), this check is skipped and the cap passed to
  // read_file still applies.
  if (const auto size = std::filesystem::file_size(path, ec); !ec && size > cap) {
    return std::unexpected(NftError(NftError::Kind::too_large,
                                    fmt::format("Image file is too large: {} ({} bytes; the limit is {} bytes)",
                                                path.string(), size, cap)));
  }
  auto bytes = orvo_platform::read_file(path, cap);
  // Read failures become Kind::io with the platform's message.
  if (!bytes) return std::unexpected(NftError(NftError::Kind::io, bytes.error().message()));
  // An empty file would mint a token whose image names nothing.
  if (bytes->empty()) {
    return std::unexpected(NftError(NftError::Kind::invalid_input, fmt::format("Image file is empty: {}", path.string())));
  }
  // The lock is held for the whole upload, which may be an HTTP request; set_storage_provider
  // waits on it meanwhile.
  auto storage = storage_->lock();
  return storage->upload_file(*bytes);
}

NftResult<std::uint64_t> NFTManager::mint_nft(std::string_view collection, std::string name, std::string description,
                                              const std::optional<std::filesystem::path>& image_path,
                                              std::vector<orvochain_core::NFTAttribute> attributes,
                                              std::string_view owner, std::uint64_t token_id) {
  orvo_log::println("🎨 Minting NFT: {} in collection {}", log_text_unquoted(name), log_text_unquoted(collection));

  std::string image_uri;
  // Without an image path the metadata's image stays an empty text.
  if (image_path) {
    auto uploaded = upload_image(*image_path);
    if (!uploaded) return std::unexpected(uploaded.error());
    image_uri = std::move(*uploaded);
  }

  orvochain_core::NFTMetadata metadata;
  metadata.name = std::move(name);
  metadata.description = std::move(description);
  metadata.image = std::move(image_uri);
  metadata.attributes = std::move(attributes);
  // The exact bytes of this document decide its hash, and with it the token URI.
  const std::string document = orvochain_core::nft_metadata_document(metadata, /*pretty=*/true);
  // The storage lock lives only inside this lambda; the URI or error it returns is checked after
  // the lock is released.
  auto metadata_uri = [&] {
    auto storage = storage_->lock();
    return storage->upload_metadata(document);
  }();
  if (!metadata_uri) return std::unexpected(metadata_uri.error());

  // The node receives both the URI and the metadata itself. No cache is touched here, so the
  // owner's cached list changes only on a later refresh.
  if (auto minted = mint_nft_via_rpc(collection, token_id, *metadata_uri, owner, metadata); !minted) {
    return std::unexpected(minted.error());
  }
  orvo_log::println("✅ NFT minted: token_id={}, uri={}", token_id, *metadata_uri);
  // The returned id is the caller's own, not one read from the node's answer.
  return token_id;
}

NftResult<void> NFTManager::mint_nft_via_rpc(std::string_view collection, std::uint64_t token_id,
                                             std::string_view metadata_uri, std::string_view owner,
                                             const std::optional<orvochain_core::NFTMetadata>& metadata) const {
  Json params = Json::array();
  params.push_back(std::string(collection));
  params.push_back(token_id);
  params.push_back(std::string(metadata_uri));
  params.push_back(std::string(owner));
  params.push_back(metadata ? orvochain_core::nft_metadata_to_json(*metadata) : Json(nullptr));
  auto reply = call_rpc(write_limits(limits_), rpc_url(), make_rpc_request("orvo_mintNFT", std::move(params)),
                        HttpFailureTexts{"Failed to mint NFT", "NFT minting failed: "});
  if (!reply) return std::unexpected(reply.error());
  if (auto ok = check_write_reply(*reply, "NFT minting failed: "); !ok) return std::unexpected(ok.error());
  return {};
}

NftResult<DeployedCollection> NFTManager::create_collection(std::string name, std::string symbol,
                                                            std::string description, std::uint64_t max_supply,
                                                            std::string base_uri, std::string owner,
                                                            std::uint8_t storage_type) {
  orvo_log::println("🎨 Creating NFT collection: {}", log_text_unquoted(name));
  // The placeholder only fills the address of the record built before deployment.
  // deploy_collection_contract sends owner, name, symbol and max supply, never this address.
  const std::string local_address = local_collection_address(name, owner, unix_seconds_now());
  auto record = orvochain_core::ORV721Contract::create(local_address, std::move(name), std::move(symbol),
                                                       std::move(description), std::move(base_uri), std::move(owner),
                                                       storage_type);
  // The caller's value is always set, so the default of 10000 never applies to collections made
  // here.
  record.collection.max_supply = max_supply;

  // A failed deployment returns before the cache lock is taken, so nothing is cached.
  auto deployed = deploy_collection_contract(record);
  if (!deployed) return std::unexpected(deployed.error());

  // The cached record names the contract the node created, like the key it is
  // filed under; the local address was only a placeholder.
  record.collection.address = deployed->contract_address;
  {
    // A collection already cached under the same address is replaced by this record and marked
    // created_locally.
    auto cache = collections_->lock();
    (*cache)[deployed->contract_address] = NFTCollectionInfo{std::move(record), true};
  }
  orvo_log::println("✅ Collection created: {} with tx hash: {}", log_text_unquoted(deployed->contract_address),
                    log_text_unquoted(deployed->transaction_hash));
  return deployed;
}

NftResult<DeployedCollection> NFTManager::deploy_collection_contract(
    const orvochain_core::ORV721Contract& record) const {
  const auto& c = record.collection;
  Json params = Json::array();
  params.push_back(c.owner);
  params.push_back(c.name);
  params.push_back(c.symbol);
  params.push_back(c.max_supply.value_or(kDefaultMaxSupply));
  const Json request = make_rpc_request("orvo_deployNFTCollection", std::move(params));
  // The whole request, owner and name included, is logged in debug notation before it is sent.
  orvo_log::println("📤 Sending NFT collection deployment request: {}", json_debug(request));

  // This uses the write caps even though the answer carries two strings; a longer answer fails at
  // decoding.
  auto reply = call_rpc(write_limits(limits_), rpc_url(), request,
                        HttpFailureTexts{"Failed to deploy collection", "Collection deployment failed: "});
  if (!reply) return std::unexpected(reply.error());
  orvo_log::println("📥 NFT collection deployment response: {}", json_debug(*reply));

  // A top-level error is shown as compact JSON, while a result error below goes through
  // error_value_text and shows only its message or text.
  if (reply->is_object()) {
    if (const auto err = reply->find("error"); err != reply->end()) {
      return std::unexpected(NftError(NftError::Kind::refused, fmt::format("NFT Collection deployment failed: {}",
                                                                           orvochain_core::dump_compact(*err))));
    }
  }
  // A reply that is not an object has no result, and it gets the same error as one whose result is
  // missing.
  const auto result = reply->is_object() ? reply->find("result") : reply->end();
  if (!reply->is_object() || result == reply->end()) {
    return std::unexpected(NftError(NftError::Kind::invalid_reply, "Missing result in response"));
  }
  // The node reports a refused deployment inside the result; show its reason.
  if (result->is_object()) {
    if (const auto err = result->find("error"); err != result->end()) {
      return std::unexpected(NftError(NftError::Kind::refused,
                                      fmt::format("NFT Collection deployment failed: {}", error_value_text(*err))));
    }
  }
  // It returns nothing when the result is not an object, the key is absent, or the value is not a
  // string, so a numeric address counts as missing. No "success" flag is required here, unlike in
  // check_write_reply.
  const auto text_member = [&](const char* key) -> std::optional<std::string> {
    if (!result->is_object()) return std::nullopt;
    const auto it = result->find(key);
    if (it == result->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto address = text_member("contract_address");
  if (!address) return std::unexpected(NftError(NftError::Kind::invalid_reply, "Missing contract_address in result"));
  auto hash = text_member("transaction_hash");
  if (!hash) return std::unexpected(NftError(NftError::Kind::invalid_reply, "Missing transaction_hash in result"));

  orvo_log::println("✅ NFT Collection deployed! Address: {}, TxHash: {}", log_text_unquoted(*address),
                    log_text_unquoted(*hash));
  return DeployedCollection{std::move(*address), std::move(*hash)};
}

NftResult<void> NFTManager::transfer_nft(std::string_view collection, std::string_view from, std::string_view to,
                                         std::uint64_t token_id) {
  orvo_log::println("📤 Transferring NFT {} from {} to {}", token_id, log_text_unquoted(from), log_text_unquoted(to));
  // A failed transfer returns before any refresh. If the transfer succeeds but refreshing the
  // sender fails, that failure is returned and the recipient is never refreshed, although the node
  // has already moved the token.
  if (auto ok = transfer_nft_via_rpc(collection, from, to, token_id); !ok) return ok;
  if (auto ok = refresh_user_nfts(from); !ok) return ok;
  return refresh_user_nfts(to);
}

NftResult<void> NFTManager::transfer_nft_via_rpc(std::string_view collection, std::string_view from,
                                                 std::string_view to, std::uint64_t token_id) const {
  Json params = Json::array();
  params.push_back(std::string(collection));
  params.push_back(std::string(from));
  params.push_back(std::string(to));
  params.push_back(token_id);
  auto reply = call_rpc(write_limits(limits_), rpc_url(), make_rpc_request("orvo_transferNFT", std::move(params)),
                        HttpFailureTexts{"Failed to transfer NFT", "NFT transfer failed: "});
  if (!reply) return std::unexpected(reply.error());
  if (auto ok = check_write_reply(*reply, "NFT transfer failed: "); !ok) return std::unexpected(ok.error());
  return {};
}

NftResult<void> NFTManager::burn_nft(std::string_view collection, std::uint64_t token_id, std::string_view owner) {
  orvo_log::println("🔥 Burning NFT {} in collection {}", token_id, log_text_unquoted(collection));
  // The burn is reported as failed if the refresh fails, even though the node has already accepted
  // it.
  if (auto ok = burn_nft_via_rpc(collection, token_id, owner); !ok) return ok;
  return refresh_user_nfts(owner);
}

NftResult<void> NFTManager::burn_nft_via_rpc(std::string_view collection, std::uint64_t token_id,
                                             std::string_view owner) const {
  // The parameter order is collection, token id, owner, unlike transfer, which puts the token id
  // last.
  Json params = Json::array();
  params.push_back(std::string(collection));
  params.push_back(token_id);
  params.push_back(std::string(owner));
  auto reply = call_rpc(write_limits(limits_), rpc_url(), make_rpc_request("orvo_burnNFT", std::move(params)),
                        HttpFailureTexts{"Failed to burn NFT", "NFT burn failed: "});
  if (!reply) return std::unexpected(reply.error());
  if (auto ok = check_write_reply(*reply, "NFT burn failed: "); !ok) return std::unexpected(ok.error());
  return {};
}

void NFTManager::set_storage_provider(storage::StorageProvider provider) {
  // Taking the lock waits for an upload under way; the switch applies to the next one.
  auto storage = storage_->lock();
  storage->set_provider(provider);
}

}  // namespace orvochain_fullnode_wallet::nft_manager
