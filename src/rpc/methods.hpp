// The node's full JSON-RPC method table, every method group registered once.
#pragma once

#include "rpc/method_table.hpp"

namespace orvochain_fullnode_wallet::rpc {

// Built on first use (thread-safe), then shared read-only by every request.
[[nodiscard]] const MethodTable& default_method_table();

}  // namespace orvochain_fullnode_wallet::rpc
