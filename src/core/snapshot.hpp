// StateSnapshot: the persisted form of the whole account state, stored under
// "state_snapshot" in the compact binary encoding.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/account.hpp"

namespace orvochain_core {

struct StateSnapshot {
  using Bytes = std::vector<std::uint8_t>;
  using StorageEntries = std::vector<std::pair<std::string, Bytes>>;

  std::vector<std::pair<std::string, Account>> accounts;
  std::vector<std::pair<std::string, StorageEntries>> storage;

  friend bool operator==(const StateSnapshot&, const StateSnapshot&) = default;
};

}  // namespace orvochain_core
