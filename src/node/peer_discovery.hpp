// The node's set of known peers (JSON-RPC base URLs) and its registry client:
// the set is seeded with two built-in endpoints and a fresh peer cache, grows by
// refreshes from the registry list and the static list and by the discovery
// step, and never shrinks. Log target "orvochain_fullnode_wallet::peer_discovery".
//
// Outside input (registry, static list, echo service, cache file) never fails an
// operation the node calls: failures are logged and the node carries on with the
// peers it has. URLs that are not http(s) URLs with a host are skipped.
//
// Thread safety: a PeerDiscovery and its copies share one client, one peer set
// and one cache writer; every operation may be called from any thread. Requests
// are made without holding the set's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "node/endpoints.hpp"
#include "node/error.hpp"
#include "node/peer_records.hpp"

namespace orvochain_fullnode_wallet::peer_discovery {

// A cache older than this (or dated in the future) is ignored.
inline constexpr std::uint64_t kCacheMaxAgeSeconds = 604'800;
// Limits on what outside sources can make the node hold.
inline constexpr std::size_t kMaxPeersPerSource = 1'000;
inline constexpr std::size_t kMaxPeerUrlLength = 2'048;
inline constexpr std::size_t kMaxKnownPeers = 10'000;
// What a peer list's reply (the registry's list, the static list) can be: its
// cap of entries, each a URL of bounded length with room for the quotes, keys
// and escapes around it (a registered peer's name and version included). Its
// document takes up to three times that: a long text's buffer grows by
// doubling while it is read, and each entry has its containers. A reply past
// either is refused whole; the node's whole client takes no longer reply
// either, the registration's included.
inline constexpr std::size_t kMaxPeerListReplyBytes = kMaxPeersPerSource * (kMaxPeerUrlLength + 256);
inline constexpr std::size_t kMaxPeerListDocumentBytes = 3 * kMaxPeerListReplyBytes;
// The public-IP echo's reply holds one address.
inline constexpr std::size_t kMaxIpEchoReplyBytes = 1024;
inline constexpr std::size_t kMaxIpEchoDocumentBytes = 4 * kMaxIpEchoReplyBytes;
inline constexpr std::uint16_t kDefaultRegistrationPort = 12345;

// Reads the cache file and checks its age against `now` (UNIX seconds).
// Failures: "Cache file does not exist", the read error, the JSON reader's
// error, or "Cache expired" (after a warning line).
[[nodiscard]] std::expected<CachedPeers, std::string> load_cached_peers(const std::filesystem::path& path,
                                                                      std::uint64_t now);

struct PeerDiscoveryConfig {
  NetworkEndpoints endpoints;
  std::filesystem::path cache_path;
  std::chrono::milliseconds request_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(5)};
  std::function<std::uint64_t()> now_seconds;  // UNIX seconds; empty: the system clock

  // The endpoints in force (build defaults, environment overrides) and
  // `data_dir`/peers_cache.json.
  [[nodiscard]] static PeerDiscoveryConfig for_data_dir(const std::filesystem::path& data_dir);
};

class PeerDiscovery {
 public:
  // Builds the client, seeds the set with the built-in endpoints and a fresh
  // cache. Makes no request. Fails only when the client cannot be built
  // ("Failed to build HTTP client: ...").
  [[nodiscard]] static NodeResult<PeerDiscovery> create(PeerDiscoveryConfig config);

  // Fetches the registry list, then the static list; falls back to the cache when
  // neither added anything; merges into the shared set; saves the cache; returns
  // the whole set. Never fails.
  [[nodiscard]] std::vector<std::string> refresh_peers() const;
  // A copy of the shared set.
  [[nodiscard]] std::vector<std::string> current_peers() const;
  [[nodiscard]] std::expected<std::vector<std::string>, std::string> fetch_registry_peers() const;
  // Registers `endpoint` (this node's JSON-RPC URL); the outcome is only logged.
  void try_register_peer(std::string_view endpoint) const;
  [[nodiscard]] std::expected<void, std::string> register_peer(std::string_view endpoint) const;
  [[nodiscard]] std::expected<std::string, std::string> fetch_public_ip() const;
  // Adds `peer` (and, when it names the registry host, the registry's list) to the
  // set; returns what it inserted, present entries included.
  std::vector<std::string> discover_peers_from_peer(std::string_view peer) const;

  [[nodiscard]] std::expected<CachedPeers, std::string> load_cached_peers() const;
  [[nodiscard]] const std::filesystem::path& cache_path() const { return cache_path_; }
  [[nodiscard]] const NetworkEndpoints& endpoints() const;

 private:
  struct Shared;
  PeerDiscovery(std::shared_ptr<Shared> shared, std::filesystem::path cache_path)
      : shared_(std::move(shared)), cache_path_(std::move(cache_path)) {}

  [[nodiscard]] std::expected<std::vector<std::string>, std::string> fetch_static_peers() const;
  void save_cache() const;
  [[nodiscard]] std::uint64_t now() const;

  std::shared_ptr<Shared> shared_;
  std::filesystem::path cache_path_;
};

}  // namespace orvochain_fullnode_wallet::peer_discovery

namespace orvochain_fullnode_wallet {
using peer_discovery::PeerDiscovery;
}
