// The readers of the peer cache file and of the registry, static-list and
// public-IP echo answers: never crash on what a server or a damaged file holds;
// an accepted cache writes out and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "node/peer_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvochain_fullnode_wallet::peer_discovery;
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
    case 1: {
      auto answer = decode_peer_registry_response(text);
      if (answer) (void)registry_peer_urls(*answer);
      break;
    }
    case 2:
      (void)decode_static_peers_response(text);
      break;
    default:
      (void)decode_ipify_response(text);
      break;
  }
  return 0;
}
