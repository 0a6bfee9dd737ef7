// The readers of the peer cache file and of the registry, static-list and
// public-IP echo answers: never crash on what a server or a damaged file holds;
// an accepted cache writes out and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/outside_record.hpp"
#include "node/peer_discovery.hpp"
#include "node/detail/json_record.hpp"
#include "node/peer_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvochain_fullnode_wallet::peer_discovery;
  using orvochain_fullnode_wallet::detail::record_parse_options;
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The first byte picks the reader.
  switch (data[0] % 4) {
    case 0: {
      auto cache = decode_cached_peers(text);
      if (!cache) break;
      const std::string file = encode_cached_peers(*cache);
      auto again = decode_cached_peers(file);
      if (!again || again->peers != cache->peers || again->last_updated != cache->last_updated ||
          again->version != cache->version) {
        std::abort();
      }
      break;
    }
    default: {
      // Read as the node reads a reply: within the record's bound, then the record.
      const bool address = data[0] % 4 == 3;
      const orvochain_core::OutsideRecord bound{
          "the fuzzer", "a reply", address ? kMaxIpEchoReplyBytes : kMaxPeerListReplyBytes,
          address ? kMaxIpEchoDocumentBytes : kMaxPeerListDocumentBytes};
      auto document = orvochain_core::read_outside_record(text, bound, record_parse_options());
      if (!document) break;
      if (data[0] % 4 == 1) {
        auto answer = read_peer_registry_response(*document);
        if (answer) (void)registry_peer_urls(*answer);
      } else if (data[0] % 4 == 2) {
        (void)read_static_peers_response(*document);
      } else {
        (void)read_ipify_response(*document);
      }
      break;
    }
  }
  return 0;
}
