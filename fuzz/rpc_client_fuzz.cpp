// The node's JSON-RPC client reading a peer's reply: the envelope, then the
// orvo_getBlockchainInfo result. Never crashes on what a peer sends.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "node/rpc_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvochain_fullnode_wallet::rpc_client;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto reply = decode_rpc_response(text);
  if (!reply) return 0;
  if (reply->result) {
    if (reply->result->is_null()) std::abort();  // null reads as absent
    (void)read_remote_blockchain_info(*reply->result);
  }
  return 0;
}
