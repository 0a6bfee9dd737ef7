/*
 * Loopback is checked before Origin, so a remote request with an Origin header gets the remote
 * refusal.
 */
#include "rpc/write_access.hpp"

namespace orvochain_fullnode_wallet::rpc {

std::optional<std::string_view> write_refusal(const RequestContext& context) {
  if (!context.loopback) return kRemoteWriteRefused;
  if (context.has_origin) return kBrowserWriteRefused;
  return std::nullopt;
}

}  // namespace orvochain_fullnode_wallet::rpc
