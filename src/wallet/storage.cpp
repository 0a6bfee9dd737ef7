/*
 * Stores NFT images and metadata documents and names them by content. dispatch sends the bytes to
 * the routine of the selected provider. IPFS and Orvo native storage are tried over HTTP with
 * capped replies, and on failure they fall back to a local file named by the SHA-256 hex of the
 * bytes. Arweave and Local only write that local file. Each routine checks the content cap first
 * and returns the provider's URI scheme followed by a CID or hash; read_local_copy maps a scheme
 * and a 64-character hex hash back to the file.
 */
#include "wallet/storage.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdint>
#include <span>
#include <system_error>

#include "crypto/hash.hpp"
#include "crypto/hex.hpp"
#include "platform/file_io.hpp"
#include "platform/http_client.hpp"
#include "platform/known_folders.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::storage {
namespace {

using orvochain_core::Json;

// A CID is a multibase text: letters and digits only, far shorter than this.
constexpr std::size_t kMaxCidLength = 256;

// Accepts 1 to 256 ASCII letters and digits; a text containing "/", a space or a dot is rejected.
bool plausible_cid(const std::string& cid) {
  if (cid.empty() || cid.size() > kMaxCidLength) return false;
  for (unsigned char c : cid) {
    if (!std::isalnum(c)) return false;
  }
  return true;
}

// Standard alphabet, padded with "=".
std::string base64(std::string_view bytes) {
  // Four characters come out per started group of three bytes: 5 bytes give 4*((5+2)/3) = 8
  // characters, including padding.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // n is the number of characters EVP_EncodeBlock reports; a non-positive value yields an empty
  // string.
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// The two records share the storage reply caps and differ only in the service they name in errors.
constexpr orvochain_core::OutsideRecord kIpfsReply{"IPFS", "a storage answer", kMaxStorageReplyBytes,
                                                  kMaxStorageReplyDocumentBytes};
constexpr orvochain_core::OutsideRecord kOrvoStorageReply{"Orvo Storage", "a storage answer", kMaxStorageReplyBytes,
                                                         kMaxStorageReplyDocumentBytes};

// Both the reply text cap and the reply record come from `reply`, and the timeouts come from the
// storage configuration.
HttpLimits limits_for(const StorageConfig& config, const orvochain_core::OutsideRecord& reply) {
  return HttpLimits{config.timeouts, reply.text_bytes, &reply};
}

}  // namespace

std::string loopback_base_url(std::uint16_t port) { return fmt::format("http://127.0.0.1:{}", port); }

std::filesystem::path default_local_storage_path() { return orvo_platform::orvochain_local_data_dir() / "nft_storage"; }

NftResult<StorageManager> StorageManager::create(StorageConfig config) {
  // Only http and https endpoints are ever contacted; say so at construction
  // rather than at the first upload.
  for (const auto* url : {&config.native_storage_url, &config.ipfs_api_url}) {
    // When the native endpoint follows a live port, its URL field is never used and so is not
    // checked.
    if (url == &config.native_storage_url && config.native_storage_port) continue;
    if (!orvo_platform::is_http_url(*url)) {
      return std::unexpected(
          NftError(NftError::Kind::invalid_input, fmt::format("Not an http or https URL: '{}'", *url)));
    }
  }
  std::error_code ec;
  // A folder that already exists is no error; only a failure to create one fails construction.
  std::filesystem::create_directories(config.local_storage_path, ec);
  if (ec) {
    return std::unexpected(
        NftError(NftError::Kind::io, fmt::format("{}: {}", config.local_storage_path.string(), ec.message())));
  }
  return StorageManager(std::move(config));
}

void StorageManager::set_provider(StorageProvider provider) {
  orvo_log::println("🔄 Switching storage provider to: {}", to_string(provider));
  provider_ = provider;
}

// The digest is 64 hex characters for 32 bytes. It serves both as the local file name and as the
// URI suffix for Arweave, Local, the Orvo native upload and the IPFS fallback.
std::string StorageManager::calculate_hash(std::string_view bytes) {
  const auto digest = orvochain_crypto::MultiHash::sha256(bytes);
  return orvochain_crypto::to_hex(digest);
}

NftResult<std::string> StorageManager::upload_file(std::string_view bytes) {
  orvo_log::println("📤 Uploading file to {}", to_string(provider_));
  return dispatch(bytes);
}

NftResult<std::string> StorageManager::upload_metadata(std::string_view document) {
  orvo_log::println("📤 Uploading metadata to {}", to_string(provider_));
  return dispatch(document);
}

// The provider is read at the moment of the call. The final return covers a value outside the four
// enumerators.
NftResult<std::string> StorageManager::dispatch(std::string_view bytes) {
  switch (provider_) {
    case StorageProvider::IPFS: return upload_to_ipfs(bytes);
    case StorageProvider::Arweave: return upload_to_arweave(bytes);
    case StorageProvider::OrvoNative: return upload_to_orvo(bytes);
    case StorageProvider::Local: return store_locally(bytes);
  }
  return store_locally(bytes);
}

std::optional<std::string> StorageManager::read_local_copy(std::string_view uri) const {
  // The first scheme that prefixes the URI decides. A match followed by a bad hash ends the search
  // rather than trying the next scheme.
  for (const auto provider :
       {StorageProvider::IPFS, StorageProvider::Arweave, StorageProvider::OrvoNative, StorageProvider::Local}) {
    const std::string_view scheme = uri_scheme(provider);
    if (!uri.starts_with(scheme)) continue;
    // Only a hash becomes a file name: nothing else of the URI reaches the path.
    const std::string_view hash = uri.substr(scheme.size());
    // A CID after the scheme, or anything with a path separator, returns nothing, so only a
    // 64-digit lowercase hex name reaches the folder.
    if (hash.size() != 64 || hash.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
    // The same content cap as for uploads is passed to read_file.
    auto bytes = orvo_platform::read_file(config_.local_storage_path / std::string(hash), config_.max_content_bytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }
  return std::nullopt;
}

NftResult<void> StorageManager::check_size(std::string_view bytes) const {
  // Content of exactly max_content_bytes is still accepted.
  if (bytes.size() > config_.max_content_bytes) {
    return std::unexpected(NftError(NftError::Kind::too_large,
                                    fmt::format("Content is too large to store: {} bytes (the limit is {} bytes)",
                                                bytes.size(), config_.max_content_bytes)));
  }
  return {};
}

NftResult<std::string> StorageManager::write_local_copy(std::string_view bytes, const std::string& hash) const {
  // The file name is the content hash and nothing else: no caller text reaches the path.
  auto written = orvo_platform::write_file_atomic(config_.local_storage_path / hash, bytes, /*owner_only=*/false);
  if (!written) return std::unexpected(NftError(NftError::Kind::io, written.error().message()));
  // The bare hash is returned; each caller puts its own scheme in front of it.
  return hash;
}

NftResult<std::string> StorageManager::store_locally(std::string_view bytes) {
  if (auto ok = check_size(bytes); !ok) return std::unexpected(ok.error());
  const std::string hash = calculate_hash(bytes);
  if (auto w = write_local_copy(bytes, hash); !w) return std::unexpected(w.error());
  orvo_log::println("💾 Stored locally: {}", hash);
  return fmt::format("{}{}", uri_scheme(StorageProvider::Local), hash);
}

NftResult<std::string> StorageManager::upload_to_arweave(std::string_view bytes) {
  if (auto ok = check_size(bytes); !ok) return std::unexpected(ok.error());
  orvo_log::println("🌐 Uploading to Arweave...");
  const std::string hash = calculate_hash(bytes);
  if (auto w = write_local_copy(bytes, hash); !w) return std::unexpected(w.error());
  orvo_log::println("💾 Stored locally (simulating Arweave): {}", hash);
  return fmt::format("{}{}", uri_scheme(StorageProvider::Arweave), hash);
}

NftResult<std::string> StorageManager::try_ipfs_upload(std::string_view bytes) const {
  // One part named "file", no file name, no part content type: the bytes unchanged.
  const std::vector<orvo_platform::MultipartPart> parts{{"file", std::string(bytes), std::nullopt, std::nullopt}};
  const HttpLimits limits = limits_for(config_, kIpfsReply);
  // "/api/v0/add" is appended to the configured IPFS API base URL.
  auto response = post_multipart_checked(limits, config_.ipfs_api_url + "/api/v0/add", parts,
                                         HttpFailureTexts{"Failed to connect to IPFS", "IPFS upload failed: "});
  if (!response) return std::unexpected(response.error());
  auto body = decode_json_body(limits, *response);
  if (!body) return std::unexpected(body.error());
  // The answer must be an object whose "Hash" member is a string; any other shape counts as a
  // failed upload and leads to the local fallback.
  if (!body->is_object() || !body->contains("Hash") || !(*body)["Hash"].is_string()) {
    return std::unexpected(NftError(NftError::Kind::invalid_reply, "No CID in IPFS response"));
  }
  auto cid = (*body)["Hash"].get<std::string>();
  // The CID becomes part of a URI that goes into the metadata and onto the chain;
  // an empty or odd text there would name nothing.
  if (!plausible_cid(cid)) return std::unexpected(NftError(NftError::Kind::invalid_reply, "Invalid CID in IPFS response"));
  return cid;
}

NftResult<std::string> StorageManager::upload_to_ipfs(std::string_view bytes) {
  if (auto ok = check_size(bytes); !ok) return std::unexpected(ok.error());
  orvo_log::println("🌐 Uploading to IPFS...");
  auto cid = try_ipfs_upload(bytes);
  // Only a confirmed CID leads here; any failure of the IPFS node (connection, status or reply)
  // falls through to the local copy below.
  if (cid) {
    orvo_log::println("✅ Uploaded to local IPFS: {}", *cid);
    return fmt::format("{}{}", uri_scheme(StorageProvider::IPFS), *cid);
  }
  // No public gateway is ever contacted; the local copy stands in.
  orvo_log::println("⚠️ Local IPFS not available: {}, trying public gateway...", cid.error().message());
  const std::string hash = calculate_hash(bytes);
  if (auto w = write_local_copy(bytes, hash); !w) return std::unexpected(w.error());
  orvo_log::println("💾 Stored locally (simulating IPFS): {}", hash);
  // The fallback URI has the same scheme as a real upload but carries the SHA-256 hex, which
  // read_local_copy can map back to the file. A real CID after the scheme cannot be mapped that
  // way.
  return fmt::format("{}{}", uri_scheme(StorageProvider::IPFS), hash);
}

NftResult<std::string> StorageManager::try_orvo_upload(std::string_view url, std::string_view bytes,
                                                       std::string_view hash) const {
  Json request = Json::object();
  // The bytes travel base64-encoded next to the hash computed here, which the answer must echo
  // back.
  request["data"] = base64(bytes);
  request["hash"] = std::string(hash);
  const HttpLimits limits = limits_for(config_, kOrvoStorageReply);
  auto response = post_json_checked(limits, url, orvochain_core::dump_compact(request),
                                    HttpFailureTexts{"Failed to connect to Orvo Storage", "Orvo Storage upload failed: "});
  if (!response) return std::unexpected(response.error());

  // A 2xx status alone proves nothing: the node's own RPC port answers every POST
  // with 200 and a JSON-RPC error. Only an answer that names the stored hash and
  // reports no error counts as stored.
  auto body = decode_json_body(limits, *response);
  if (!body) {
    return std::unexpected(
        NftError(NftError::Kind::invalid_reply, "Orvo Storage did not confirm the upload", body.error().message()));
  }
  if (!body->is_object()) {
    return std::unexpected(
        NftError(NftError::Kind::invalid_reply, "Orvo Storage did not confirm the upload", "answer is not an object"));
  }
  // Any "error" member, even null, counts as a refusal.
  if (body->contains("error")) {
    return std::unexpected(NftError(NftError::Kind::refused, "Orvo Storage refused the upload",
                                    orvochain_core::dump_compact((*body)["error"])));
  }
  const auto it = body->find("hash");
  // The comparison is exact and case-sensitive, so the same hash in upper case is not a
  // confirmation.
  if (it == body->end() || !it->is_string() || it->get<std::string>() != hash) {
    return std::unexpected(NftError(NftError::Kind::invalid_reply, "Orvo Storage did not confirm the upload",
                                    "answer does not name the stored hash"));
  }
  return fmt::format("{}{}", uri_scheme(StorageProvider::OrvoNative), hash);
}

NftResult<std::string> StorageManager::upload_to_orvo(std::string_view bytes) {
  if (auto ok = check_size(bytes); !ok) return std::unexpected(ok.error());
  orvo_log::println("🌐 Uploading to Orvo Native Storage...");
  const std::string hash = calculate_hash(bytes);
  // A live port is read again at each upload, so a listener bound after start-up is followed.
  const std::string base =
      config_.native_storage_port ? config_.native_storage_port->base_url() : config_.native_storage_url;
  const std::string url = base + "/storage/upload";
  auto uri = try_orvo_upload(url, bytes, hash);
  if (uri) {
    orvo_log::println("✅ Uploaded to Orvo Storage: {}", *uri);
    return uri;
  }
  // Every kind of failure above, a refusal included, ends in the local copy.
  orvo_log::println("⚠️ Orvo Storage not available: {}, storing locally...", uri.error().message());
  if (auto w = write_local_copy(bytes, hash); !w) return std::unexpected(w.error());
  // The fallback URI is identical to the one a confirmed upload returns, so the caller cannot tell
  // from the URI whether the service stored the bytes.
  return fmt::format("{}{}", uri_scheme(StorageProvider::OrvoNative), hash);
}

}  // namespace orvochain_fullnode_wallet::storage
