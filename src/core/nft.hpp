// NFT collection ("ORV-721") records, the token, metadata and attribute
// records with their JSON readers, and the metadata document writer. The
// ledger core neither stores nor changes NFTs; the RPC server and the NFT
// client do.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "crypto/address.hpp"

namespace orvochain_core {

struct NFTCollection {
  std::string address;
  std::string name;
  std::string symbol;
  std::string description;
  std::string base_uri;
  std::string owner;
  std::optional<std::uint64_t> max_supply;
  std::uint64_t total_supply = 0;
  std::int64_t created_at = 0;  // UNIX seconds
  std::uint8_t storage_type = 0;  // IPFS 0, Arweave 1, OrvoNative 2, Local 3

  friend bool operator==(const NFTCollection&, const NFTCollection&) = default;
};

struct NFTAttribute {
  std::string trait_type;
  std::string value;
  std::optional<std::string> display_type;

  friend bool operator==(const NFTAttribute&, const NFTAttribute&) = default;
};

struct NFTMetadata {
  std::string name;
  std::string description;
  std::string image;  // content URI
  std::vector<NFTAttribute> attributes;
  std::optional<std::string> external_url;
  std::optional<std::string> animation_url;
  std::optional<std::string> background_color;

  friend bool operator==(const NFTMetadata&, const NFTMetadata&) = default;
};

struct NFTToken {
  std::uint64_t token_id = 0;
  std::string collection_address;
  std::string owner;
  std::string token_uri;
  std::optional<NFTMetadata> metadata;
  std::int64_t minted_at = 0;  // UNIX seconds
  std::optional<std::string> approved;

  friend bool operator==(const NFTToken&, const NFTToken&) = default;
};

// A collection with its token, owner, approval and operator maps; plain
// values, copied deeply.
struct ORV721Contract {
  NFTCollection collection;
  std::unordered_map<std::uint64_t, NFTToken> tokens;
  std::unordered_map<std::string, std::vector<std::uint64_t>> owner_tokens;
  std::unordered_map<std::uint64_t, orvochain_crypto::Address> token_approvals;
  std::unordered_map<std::string, std::unordered_map<std::string, bool>> operator_approvals;

  // The design's ORV721Contract::new: max_supply absent, total_supply 0,
  // created_at now (whole UNIX seconds), maps empty. Cannot fail.
  [[nodiscard]] static ORV721Contract create(std::string address, std::string name, std::string symbol,
                                             std::string description, std::string base_uri, std::string owner,
                                             std::uint8_t storage_type);

  friend bool operator==(const ORV721Contract&, const ORV721Contract&) = default;
};

// Readers from a parsed JSON value: an object (unknown keys skipped, null or a
// missing key for optional fields) or an array of all fields in declaration
// order. A parsed Json value cannot carry duplicate keys; parse the text with
// JsonParseOptions::reject_duplicate_keys (or use parse_nft_token) to refuse them.
[[nodiscard]] std::expected<NFTToken, std::string> read_nft_token(const Json& value);
[[nodiscard]] std::expected<NFTMetadata, std::string> read_nft_metadata(const Json& value);
[[nodiscard]] std::expected<NFTAttribute, std::string> read_nft_attribute(const Json& value);
// Parses the text refusing duplicate keys, then reads the token.
[[nodiscard]] std::expected<NFTToken, std::string> parse_nft_token(std::string_view text);

// The metadata as a generic value (keys ascending, absent optionals as null).
[[nodiscard]] Json nft_metadata_to_json(const NFTMetadata& metadata);
// The metadata document text with the keys in declaration order (name,
// description, image, attributes, external_url, animation_url,
// background_color; trait_type, value, display_type), compact or two-space indented.
[[nodiscard]] std::string nft_metadata_document(const NFTMetadata& metadata, bool pretty);

}  // namespace orvochain_core
