// Reading an unsigned 64-bit parameter: a JSON number that is a non-negative
// integer of at most 2^64 - 1, written without fraction or exponent. A number
// given as a string, a negative or fractional number, or a larger one does not qualify.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "core/json.hpp"

namespace orvochain_fullnode_wallet::rpc {

[[nodiscard]] inline std::optional<std::uint64_t> unsigned_param(const orvochain_core::Json* item) {
  if (item == nullptr) return std::nullopt;
  auto v = orvochain_core::json_unsigned(*item, std::numeric_limits<std::uint64_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::uint64_t>(*v);
}

}  // namespace orvochain_fullnode_wallet::rpc
