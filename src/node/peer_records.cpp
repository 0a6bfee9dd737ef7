/*
 * Turns outside JSON (the registry reply, the static list, the IP echo reply and the peer cache
 * file) into the peer records, field by field, through the detail record reader, writes the cache
 * back as text, and flattens a registry reply into URLs. Each read_ function fills an
 * out-parameter; read_value and decode_text wrap them so callers receive a std::expected value.
 */
#include "node/peer_records.hpp"

#include <fmt/format.h>

#include "core/json.hpp"
#include "node/detail/json_record.hpp"

namespace orvochain_fullnode_wallet::peer_discovery {
namespace {

using detail::FieldRule;
using detail::into;
using detail::into_optional;
using detail::Json;
using detail::Presence;
using detail::ReadResult;

// The port given to a registered peer that listed none.
constexpr std::uint16_t kDefaultRpcPort = 12345;

auto u16_reader() {
  return [](const Json& v) -> std::expected<std::uint16_t, std::string> {
    // Values above 65,535 are refused by read_unsigned, so the narrowing cast cannot truncate.
    auto n = detail::read_unsigned(v, UINT16_MAX, "u16");
    if (!n) return std::unexpected(n.error());
    return static_cast<std::uint16_t>(*n);
  };
}

ReadResult read_registry_peer(const Json& v, RegistryPeer& out) {
  // Only ip must be present; a missing port stays empty and becomes 12345 in registry_peer_urls.
  const FieldRule fields[] = {
      {"ip", Presence::required, into(out.ip, detail::read_text)},
      {"port", Presence::optional, into_optional(out.port, u16_reader())},
      {"name", Presence::defaulted, into_optional(out.name, detail::read_text)},
      {"version", Presence::defaulted, into_optional(out.version, detail::read_text)},
  };
  return detail::read_record(v, "struct RegistryPeer", fields);
}

ReadResult read_registered_peers(const Json& v, std::vector<RegistryPeer>& out) {
  if (!v.is_array()) {
    return std::unexpected(fmt::format("invalid type: {}, expected a sequence", detail::describe_json(v)));
  }
  // Clearing first means the vector holds only this array's peers; the reserve uses the array's
  // length.
  out.clear();
  out.reserve(v.size());
  for (const auto& item : v) {
    RegistryPeer peer;
    // The first bad entry fails the whole list; the partly filled vector is discarded by
    // read_value, which keeps only the error.
    if (auto r = read_registry_peer(item, peer); !r) return r;
    out.push_back(std::move(peer));
  }
  return {};
}

template <class T, class Fn>
std::expected<T, std::string> read_value(const Json& value, Fn read) {
  // The value starts value-initialised and the reader fills it; on failure only the error message
  // survives.
  T out{};
  if (auto r = read(value, out); !r) return std::unexpected(r.error());
  return out;
}

template <class T, class Fn>
std::expected<T, std::string> decode_text(std::string_view text, Fn read) {
  T out{};
  // The raw text is parsed by read_record_text and the resulting document handed to the reader,
  // which fills out.
  auto r = detail::read_record_text(text, [&](const Json& v) { return read(v, out); });
  if (!r) return std::unexpected(r.error());
  return out;
}

ReadResult read_peer_registry(const Json& v, PeerRegistryResponse& out) {
  const FieldRule fields[] = {
      {"success", Presence::optional, into_optional(out.success, detail::read_bool)},
      {"peers", Presence::optional, into_optional(out.peers, detail::read_text_list)},
      {"registered_peers", Presence::defaulted,
       [&out](const Json& x) { return read_registered_peers(x, out.registered_peers); }},
  };
  return detail::read_record(v, "struct PeerRegistryResponse", fields);
}

ReadResult read_static_peers(const Json& v, StaticPeersResponse& out) {
  const FieldRule fields[] = {
      {"peers", Presence::defaulted, into(out.peers, detail::read_text_list)},
  };
  return detail::read_record(v, "struct StaticPeersResponse", fields);
}

ReadResult read_ipify(const Json& v, IpifyResponse& out) {
  const FieldRule fields[] = {
      {"ip", Presence::required, into(out.ip, detail::read_text)},
  };
  return detail::read_record(v, "struct IpifyResponse", fields);
}

}  // namespace

std::expected<CachedPeers, std::string> decode_cached_peers(std::string_view text) {
  return decode_text<CachedPeers>(text, [](const Json& v, CachedPeers& out) {
    const FieldRule fields[] = {
        {"peers", Presence::required, into(out.peers, detail::read_text_list)},
        {"last_updated", Presence::required,
         into(out.last_updated, [](const Json& x) { return detail::read_unsigned(x, UINT64_MAX, "u64"); })},
        {"version", Presence::required,
         into(out.version,
              [](const Json& x) -> std::expected<std::uint32_t, std::string> {
                auto n = detail::read_unsigned(x, UINT32_MAX, "u32");
                if (!n) return std::unexpected(n.error());
                return static_cast<std::uint32_t>(*n);
              })},
    };
    return detail::read_record(v, "struct CachedPeers", fields);
  });
}

std::expected<PeerRegistryResponse, std::string> read_peer_registry_response(const Json& value) {
  return read_value<PeerRegistryResponse>(value, read_peer_registry);
}

std::expected<StaticPeersResponse, std::string> read_static_peers_response(const Json& value) {
  return read_value<StaticPeersResponse>(value, read_static_peers);
}

std::expected<IpifyResponse, std::string> read_ipify_response(const Json& value) {
  return read_value<IpifyResponse>(value, read_ipify);
}

std::string encode_cached_peers(const CachedPeers& cache) {
  // Written by hand: the file keeps its keys in declaration order, which the
  // generic value (sorted keys) would not.
  std::string out = "{\n  \"peers\": ";
  if (cache.peers.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (std::size_t i = 0; i < cache.peers.size(); ++i) {
      out += "    ";
      // Each URL goes through dump_compact so quotes and backslashes in it come out as valid JSON
      // strings.
      out += orvochain_core::dump_compact(Json(cache.peers[i]));
      // Every entry but the last is followed by a comma, so two peers give one comma.
      out += i + 1 < cache.peers.size() ? ",\n" : "\n";
    }
    out += "  ]";
  }
  // The doubled closing brace is fmt's escape for one literal brace ending the object.
  out += fmt::format(",\n  \"last_updated\": {},\n  \"version\": {}\n}}", cache.last_updated, cache.version);
  return out;
}

std::vector<std::string> registry_peer_urls(const PeerRegistryResponse& response) {
  std::vector<std::string> urls;
  if (response.peers) urls = *response.peers;
  for (const auto& peer : response.registered_peers) {
    urls.push_back(fmt::format("http://{}:{}", peer.ip, peer.port.value_or(kDefaultRpcPort)));
  }
  return urls;
}

}  // namespace orvochain_fullnode_wallet::peer_discovery
