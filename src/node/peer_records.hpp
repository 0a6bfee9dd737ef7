// The JSON records of peer discovery: the peer cache file, the registry's list,
// the static list and the public-IP echo reply. Pure readers and one writer; all
// outside input, so every reader returns an error text instead of failing hard.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace orvochain_fullnode_wallet::peer_discovery {

// Content of peers_cache.json; every key is required when read.
struct CachedPeers {
  std::vector<std::string> peers;
  std::uint64_t last_updated = 0;  // UNIX seconds at writing
  std::uint32_t version = 1;       // written as 1; any value in range is accepted
};

struct RegistryPeer {
  std::string ip;
  std::optional<std::uint16_t> port;
  std::optional<std::string> name;     // read, not used
  std::optional<std::string> version;  // read, not used
};

struct PeerRegistryResponse {
  std::optional<bool> success;  // read, never acted upon
  std::optional<std::vector<std::string>> peers;
  std::vector<RegistryPeer> registered_peers;  // absent reads as empty; null is an error
};

struct StaticPeersResponse {
  std::vector<std::string> peers;  // absent reads as empty
};

struct IpifyResponse {
  std::string ip;
};

[[nodiscard]] std::expected<CachedPeers, std::string> decode_cached_peers(std::string_view text);

// The replies' records from a document already read (with
// detail::record_parse_options()), which the reader of a reply bounds.
[[nodiscard]] std::expected<PeerRegistryResponse, std::string> read_peer_registry_response(
    const orvochain_core::Json& value);
[[nodiscard]] std::expected<StaticPeersResponse, std::string> read_static_peers_response(
    const orvochain_core::Json& value);
[[nodiscard]] std::expected<IpifyResponse, std::string> read_ipify_response(const orvochain_core::Json& value);

// The cache file's text: two-space indentation, keys in the order "peers",
// "last_updated", "version", one list entry per line, "[]" for an empty list,
// no line break at the end.
[[nodiscard]] std::string encode_cached_peers(const CachedPeers& cache);

// The registry list as URLs: the "peers" texts in order, then "http://{ip}:{port}"
// per registered peer (port 12345 when absent).
[[nodiscard]] std::vector<std::string> registry_peer_urls(const PeerRegistryResponse& response);

}  // namespace orvochain_fullnode_wallet::peer_discovery
