// The debug notation of a JSON value used in the collection deployment progress
// lines: Object {"k": v, ...}, Array [v, ...], String("text"), Number(1), Bool(true), Null.
#pragma once

#include <string>

#include "core/json.hpp"

namespace orvochain_fullnode_wallet::nft_manager {

[[nodiscard]] std::string json_debug(const orvochain_core::Json& value);

}  // namespace orvochain_fullnode_wallet::nft_manager
