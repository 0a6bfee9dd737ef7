// One account of the world state: balance, nonce and, for contracts, a code hash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/amount.hpp"

namespace orvochain_core {

// Field order is binding: it is the compact binary layout (snapshot, state root).
struct Account {
  u128 balance = 0;
  std::uint64_t nonce = 0;
  std::optional<std::string> code_hash;     // present marks a contract
  std::optional<std::string> storage_root;  // set by the RPC deployment methods, read by nobody

  friend bool operator==(const Account&, const Account&) = default;
};

// The code hash as the trace lines print it: None, or Some("hash").
[[nodiscard]] std::string code_hash_debug(const std::optional<std::string>& code_hash);

}  // namespace orvochain_core
