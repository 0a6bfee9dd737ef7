// Who may call the state-changing methods (the two deployments, mint, transfer,
// burn and orvo_callContract): only a caller on this machine, and only a request
// that no web page sent. The read methods stay open to everyone.
//
// A browser adds an Origin header to every cross-site POST, so refusing requests
// that carry one keeps a page the user happens to visit from driving the node's
// own RPC port; raw TCP requests have no head and never carry one.
#pragma once

#include <optional>
#include <string_view>

#include "rpc/method_table.hpp"

namespace orvochain_fullnode_wallet::rpc {

inline constexpr std::string_view kRemoteWriteRefused =
    "State-changing methods are served only to callers on this machine (loopback)";
inline constexpr std::string_view kBrowserWriteRefused =
    "State-changing methods are not served to web pages (the request carried an Origin header)";

// Empty when the request may change state; otherwise the failure text naming the reason.
[[nodiscard]] std::optional<std::string_view> write_refusal(const RequestContext& context);

}  // namespace orvochain_fullnode_wallet::rpc
