#include "node/endpoints.hpp"

#include <cstdlib>
#include <string_view>

#include "orvo_build_config.hpp"
#include "platform/http_client.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"
#include "text/line_escape.hpp"

namespace orvochain_fullnode_wallet::peer_discovery {
namespace {

constexpr const char* kTarget = "orvochain_fullnode_wallet::peer_discovery";

// An override becomes a peer, a request's URL and words in log lines: one
// holding control characters, U+2028, U+2029 or invalid UTF-8 names no server
// and is ignored, as a peer list's URL would be.
std::string env_or(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::string(fallback);
  if (!orvo_text::is_left_as_is(v, {})) {
    orvo_log::warn(kTarget, "⚠️ Ignoring {} {}: not a URL (control characters or invalid UTF-8)", name,
                   orvo_platform::log_text(v));
    return std::string(fallback);
  }
  return v;
}

std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

NetworkEndpoints NetworkEndpoints::from_environment() {
  NetworkEndpoints e;
  e.registry_base = without_trailing_slashes(env_or("ORVOCHAIN_REGISTRY_URL", ORVO_DEFAULT_REGISTRY_URL));
  e.seed_rpc_url = env_or("ORVOCHAIN_SEED_RPC_URL", ORVO_DEFAULT_SEED_RPC_URL);
  e.ip_echo_url = env_or("ORVOCHAIN_IP_ECHO_URL", ORVO_DEFAULT_IP_ECHO_URL);
  return e;
}

std::string NetworkEndpoints::ip_echo_query_url() const {
  std::string url = ip_echo_url;
  // The query goes before any fragment and after any query already there.
  std::string fragment;
  if (auto hash = url.find('#'); hash != std::string::npos) {
    fragment = url.substr(hash);
    url.erase(hash);
  }
  url += url.find('?') == std::string::npos ? "?format=json" : "&format=json";
  return url + fragment;
}

std::string NetworkEndpoints::registry_host() const {
  auto parsed = orvo_platform::parse_url(registry_base);
  return parsed ? parsed->host : std::string();
}

}  // namespace orvochain_fullnode_wallet::peer_discovery
