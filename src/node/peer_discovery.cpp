/*
 * Keeps one shared, growing set of peer URLs fed by the peer cache, the registry list, the static
 * list and the discovery step, and registers this node with the registry. Every PeerDiscovery copy
 * points at one Shared block holding the HTTP client, endpoints, clock, the peer set and the
 * cache-write mutex. Outside replies go through get_record, which bounds, status-checks and parses
 * them, then through admissible_urls and insert_capped before reaching the set. refresh_peers does
 * its requests with no lock held, merges under the set's lock, then calls save_cache, which takes
 * save_mutex before the set's lock.
 */
#include "node/peer_discovery.hpp"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <set>
#include <system_error>

#include "core/json.hpp"
#include "core/outside_record.hpp"
#include "node/detail/json_record.hpp"
#include "orvo_build_config.hpp"
#include "platform/file_io.hpp"
#include "platform/http_client.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"
#include "platform/mutex.hpp"

namespace orvochain_fullnode_wallet::peer_discovery {

namespace {

using orvo_platform::log_text;

constexpr const char* kTarget = "orvochain_fullnode_wallet::peer_discovery";

std::uint64_t system_now() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  // A clock reading before the epoch is clamped to 0 instead of wrapping to a huge unsigned value.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// Keeps what an outside source may add to the set: at most kMaxPeersPerSource
// entries, each an http(s) URL with a host and of sane length.
std::vector<std::string> admissible_urls(std::string_view source, std::vector<std::string> urls) {
  // Truncation keeps the source's order, so the first entries win, and it happens before the
  // per-URL check: 1,200 listed entries with 300 bad ones among the first 1,000 keep 700.
  if (urls.size() > kMaxPeersPerSource) {
    orvo_log::warn(kTarget, "⚠️ {} listed {} peers; keeping the first {}", source, urls.size(),
                   kMaxPeersPerSource);
    urls.resize(kMaxPeersPerSource);
  }
  std::vector<std::string> out;
  out.reserve(urls.size());
  for (auto& url : urls) {
    // Length is checked first, so an overlong string is never parsed; the URL is logged through
    // log_text because it comes from outside.
    if (url.size() > kMaxPeerUrlLength || !orvo_platform::is_http_url(url)) {
      orvo_log::warn(kTarget, "⚠️ Skipping peer {} from {}: not an http(s) URL with a host", log_text(url), source);
      continue;
    }
    out.push_back(std::move(url));
  }
  return out;
}

// Each bound pairs a label for failure messages with the limit on the reply's bytes and the limit
// on the parsed document.
constexpr orvochain_core::OutsideRecord kRegistryList{"the peer registry", "a peer list", kMaxPeerListReplyBytes,
                                                     kMaxPeerListDocumentBytes};
constexpr orvochain_core::OutsideRecord kStaticList{"the static peer list", "a peer list", kMaxPeerListReplyBytes,
                                                   kMaxPeerListDocumentBytes};
constexpr orvochain_core::OutsideRecord kIpEcho{"the IP echo service", "an address reply", kMaxIpEchoReplyBytes,
                                               kMaxIpEchoDocumentBytes};

template <class T>
using Reader = std::expected<T, std::string> (*)(const orvochain_core::Json&);

// GET within the record's bound, refuse any status but 2xx (a redirect is not
// followed: it is a failed reply), read the body.
template <class T>
std::expected<T, std::string> get_record(const orvo_platform::HttpClient& client, const std::string& url,
                                         const orvochain_core::OutsideRecord& bound, Reader<T> read) {
  // The reply is capped at this record's text bound; the client's own cap is the peer-list size,
  // so the IP echo is held much tighter here.
  auto res = client.get(url, bound.text_bytes);
  if (!res) return std::unexpected(orvochain_core::outside_request_failure(res.error(), bound));
  if (!res->is_success()) {
    return std::unexpected(fmt::format("HTTP status {} for url ({})", orvo_platform::http_status_text(res->status), url));
  }
  auto document = orvochain_core::read_outside_record(res->body, bound, detail::record_parse_options());
  // Swapping with an empty string releases the body's buffer, not just its length, so a large
  // list's text is not held alongside its parsed document.
  std::string().swap(res->body);  // read: let the text go before the record is built from the document
  // A document past its bound keeps the reader's message as is; any other parse error gets the
  // decoding prefix with its message passed through log_text.
  if (!document && document.error().past_bound) return std::unexpected(document.error().message);
  if (!document) {
    return std::unexpected(fmt::format("error decoding response body: {}", log_text(document.error().message)));
  }
  auto record = read(*document);
  if (!record) return std::unexpected(fmt::format("error decoding response body: {}", log_text(record.error())));
  return std::move(*record);
}

}  // namespace

struct PeerDiscovery::Shared {
  Shared(orvo_platform::HttpClient c, NetworkEndpoints e, std::function<std::uint64_t()> clock)
      : client(std::move(c)), endpoints(std::move(e)), now_seconds(std::move(clock)) {}

  // These three are set once in create and never change, so any copy may read them without a lock.
  const orvo_platform::HttpClient client;
  const NetworkEndpoints endpoints;
  const std::function<std::uint64_t()> now_seconds;
  // The known peers. A leaf lock: held only to merge or copy, never across a
  // request or a file access. May be taken while save_mutex is held.
  orvo_platform::Mutex<std::set<std::string>> peers;
  // Serialises cache writes so that they never overlap. Taken before `peers`.
  std::mutex save_mutex;
};

namespace {

// Inserts under the caller's lock, up to the set's cap.
void insert_capped(std::set<std::string>& set, const std::vector<std::string>& urls) {
  // An URL already in a full set is still accepted, since inserting it changes nothing; only new
  // ones are dropped, with one warning per call rather than per URL.
  bool dropped = false;
  for (const auto& url : urls) {
    if (set.size() >= kMaxKnownPeers && !set.contains(url)) {
      dropped = true;
      continue;
    }
    set.insert(url);
  }
  if (dropped) orvo_log::warn(kTarget, "⚠️ Peer set is full ({} peers); new peers were not added", kMaxKnownPeers);
}

}  // namespace

std::expected<CachedPeers, std::string> load_cached_peers(const std::filesystem::path& path, std::uint64_t now) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || ec) return std::unexpected(std::string("Cache file does not exist"));
  auto text = orvo_platform::read_file(path);
  if (!text) return std::unexpected(text.error().message());
  auto cache = decode_cached_peers(*text);
  if (!cache) return std::unexpected(cache.error());
  // Modulo 2^64: a date in the future gives a huge age and is refused too.
  const std::uint64_t age = now - cache->last_updated;
  if (age > kCacheMaxAgeSeconds) {
    orvo_log::warn(kTarget, "⚠️ Cached peers are older than 7 days, will refresh");
    return std::unexpected(std::string("Cache expired"));
  }
  return std::move(*cache);
}

PeerDiscoveryConfig PeerDiscoveryConfig::for_data_dir(const std::filesystem::path& data_dir) {
  PeerDiscoveryConfig config;
  config.endpoints = NetworkEndpoints::from_environment();
  config.cache_path = data_dir / "peers_cache.json";
  return config;
}

NodeResult<PeerDiscovery> PeerDiscovery::create(PeerDiscoveryConfig config) {
  orvo_platform::HttpClientOptions options;
  options.request_timeout = config.request_timeout;
  options.connect_timeout = config.connect_timeout;
  options.max_body_bytes = kMaxPeerListReplyBytes;  // the longest reply any of its requests needs
  auto client = orvo_platform::HttpClient::create(options);
  if (!client) return node_error(fmt::format("Failed to build HTTP client: {}", client.error().message));
  // An empty clock in the config selects system_now; a supplied one is used for every age check
  // and cache stamp.
  auto clock = config.now_seconds ? std::move(config.now_seconds) : std::function<std::uint64_t()>(system_now);
  auto shared = std::make_shared<Shared>(std::move(*client), config.endpoints, std::move(clock));
  PeerDiscovery discovery(shared, std::move(config.cache_path));

  // The set starts from the registry's RPC URL and the seed URL; cached entries pass the same
  // filter and cap as network ones. A missing, unreadable or expired cache is dropped here without
  // an error.
  std::set<std::string> initial{shared->endpoints.registry_rpc_url(), shared->endpoints.seed_rpc_url};
  if (auto cache = discovery.load_cached_peers()) {
    orvo_log::info(kTarget, "📂 Loaded {} cached peers from disk", cache->peers.size());
    insert_capped(initial, admissible_urls("the peer cache", std::move(cache->peers)));
  }
  *shared->peers.lock() = std::move(initial);
  return discovery;
}

const NetworkEndpoints& PeerDiscovery::endpoints() const { return shared_->endpoints; }

std::uint64_t PeerDiscovery::now() const { return shared_->now_seconds(); }

std::expected<CachedPeers, std::string> PeerDiscovery::load_cached_peers() const {
  return peer_discovery::load_cached_peers(cache_path_, now());
}

std::expected<std::vector<std::string>, std::string> PeerDiscovery::fetch_registry_peers() const {
  auto response = get_record<PeerRegistryResponse>(shared_->client, shared_->endpoints.registry_list_url(),
                                                   kRegistryList, read_peer_registry_response);
  if (!response) return std::unexpected(response.error());
  return registry_peer_urls(*response);
}

std::expected<std::vector<std::string>, std::string> PeerDiscovery::fetch_static_peers() const {
  auto response = get_record<StaticPeersResponse>(shared_->client, shared_->endpoints.static_list_url(), kStaticList,
                                                  read_static_peers_response);
  if (!response) return std::unexpected(response.error());
  return std::move(response->peers);
}

std::vector<std::string> PeerDiscovery::refresh_peers() const {
  const auto& ep = shared_->endpoints;
  // Starting from the two built-ins means a size of 2 later shows that no source added anything;
  // the std::set also removes duplicates across both lists.
  std::set<std::string> local{ep.registry_rpc_url(), ep.seed_rpc_url};

  // One request after the other; the set's lock is taken only after both.
  auto registry = fetch_registry_peers();
  auto fixed_list = fetch_static_peers();

  if (registry) {
    orvo_log::info(kTarget, "✅ Fetched {} peers from registry", registry->size());
    for (auto& url : admissible_urls("the peer registry", std::move(*registry))) local.insert(std::move(url));
  } else {
    orvo_log::warn(kTarget, "⚠️ Failed to fetch registry peers: {} - using cached/fallback peers", registry.error());
  }
  if (fixed_list) {
    orvo_log::info(kTarget, "✅ Fetched {} peers from static list", fixed_list->size());
    for (auto& url : admissible_urls("the static peer list", std::move(*fixed_list))) local.insert(std::move(url));
  } else {
    orvo_log::warn(kTarget, "⚠️ Failed to fetch static peers: {} - using cached/fallback peers", fixed_list.error());
  }

  // Only the built-ins: neither source added anything new.
  if (local.size() <= 2) {
    if (auto cache = load_cached_peers()) {
      orvo_log::info(kTarget, "📂 Using {} cached peers (discovery servers unavailable)", cache->peers.size());
      for (auto& url : admissible_urls("the peer cache", std::move(cache->peers))) local.insert(std::move(url));
    }
  }

  std::vector<std::string> all;
  {
    auto peers = shared_->peers.lock();
    // The returned vector is the whole shared set, sorted, including entries from earlier
    // refreshes and discovery, not just this refresh's results.
    insert_capped(*peers, std::vector<std::string>(local.begin(), local.end()));
    all.assign(peers->begin(), peers->end());
  }
  // Saving runs after the set's lock is released, because save_cache takes save_mutex and then the
  // set's lock.
  save_cache();
  return all;
}

void PeerDiscovery::save_cache() const {
  // Written in the refresh's own thread: the write is small, it keeps the cache
  // current when refresh returns, and no detached writer outlives the process.
  std::lock_guard saving(shared_->save_mutex);
  std::error_code ec;
  // A bare file name has an empty parent, so "." is used instead, which already exists.
  std::filesystem::create_directories(cache_path_.parent_path().empty() ? "." : cache_path_.parent_path(), ec);
  if (ec) {
    orvo_log::warn(kTarget, "⚠️ Failed to create cache directory: {}", ec.message());
    return;
  }
  CachedPeers cache;
  {
    // The set only grows, so the newest copy is the right one to keep even when
    // another refresh got here first.
    auto peers = shared_->peers.lock();
    cache.peers.assign(peers->begin(), peers->end());
  }
  // The stamp is the time of saving, so each successful refresh restarts the cache's seven-day
  // window.
  cache.last_updated = now();
  cache.version = 1;
  auto written = orvo_platform::write_file_atomic(cache_path_, encode_cached_peers(cache), /*owner_only=*/false);
  if (!written) {
    orvo_log::warn(kTarget, "⚠️ Failed to save peer cache: {}", written.error().message());
    return;
  }
  orvo_log::info(kTarget, "💾 Saved {} peers to cache", cache.peers.size());
}

std::vector<std::string> PeerDiscovery::current_peers() const {
  auto peers = shared_->peers.lock();
  return {peers->begin(), peers->end()};
}

void PeerDiscovery::try_register_peer(std::string_view endpoint) const {
  // Only failures returned by register_peer are logged here; a non-2xx status is already logged
  // inside it and counts as success.
  if (auto r = register_peer(endpoint); !r) orvo_log::warn(kTarget, "⚠️ Peer registration skipped: {}", r.error());
}

std::expected<void, std::string> PeerDiscovery::register_peer(std::string_view endpoint) const {
  auto url = orvo_platform::parse_url(endpoint);
  // The endpoint must parse as a URL with a host, since the host is the fallback for the ip field.
  if (!url) return std::unexpected(fmt::format("Invalid RPC endpoint '{}': {}", endpoint, url.error()));
  if (url->host.empty()) return std::unexpected(fmt::format("RPC endpoint missing host: {}", endpoint));

  auto public_ip = fetch_public_ip();
  orvochain_core::Json body = orvochain_core::Json::object();
  // A failed echo does not stop registration: the endpoint's own host is sent instead.
  body["ip"] = public_ip ? *public_ip : url->host;
  body["name"] = "OrvoChain Desktop Wallet";
  // An endpoint without an explicit port is registered with 12345.
  body["port"] = static_cast<std::uint64_t>(url->port.value_or(kDefaultRegistrationPort));
  body["version"] = ORVO_VERSION;

  auto res = shared_->client.post_json(shared_->endpoints.registration_url(), orvochain_core::dump_compact(body));
  // Only transport failures become errors; a non-2xx status is logged as a warning and still
  // returns success.
  if (!res) return std::unexpected(res.error().message);
  if (res->is_success()) {
    orvo_log::info(kTarget, "✅ Registered peer with explorer registry");
  } else {
    orvo_log::warn(kTarget, "⚠️ Peer registry returned status {}", orvo_platform::http_status_text(res->status));
  }
  return {};
}

std::expected<std::string, std::string> PeerDiscovery::fetch_public_ip() const {
  auto reply =
      get_record<IpifyResponse>(shared_->client, shared_->endpoints.ip_echo_query_url(), kIpEcho, read_ipify_response);
  if (!reply) return std::unexpected(reply.error());
  return std::move(reply->ip);
}

std::vector<std::string> PeerDiscovery::discover_peers_from_peer(std::string_view peer) const {
  std::vector<std::string> found;
  // The match is a plain substring test on the whole peer text, so the host appearing anywhere in
  // it counts; an empty host never triggers the registry fetch.
  const std::string host = shared_->endpoints.registry_host();
  if (!host.empty() && peer.find(host) != std::string_view::npos) {
    if (auto listed = fetch_registry_peers()) {
      orvo_log::info(kTarget, "🔍 Discovered {} peers from {}", listed->size(), peer);
      found = admissible_urls("the peer registry", std::move(*listed));
    }
  }
  // The peer itself goes last, after the registry's entries, and the whole vector is merged under
  // the cap.
  found.emplace_back(peer);
  // The lock is a temporary released at the end of this statement, so it is never held during the
  // registry request above.
  insert_capped(*shared_->peers.lock(), found);
  return found;
}

}  // namespace orvochain_fullnode_wallet::peer_discovery
