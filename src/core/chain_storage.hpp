// The chain store's view of its key-value database: get by key, and an atomic,
// synced write of several records. RocksStorage is the real one; tests wrap it
// to inject faults.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace orvochain_core {

struct StoragePut {
  std::string key;
  std::vector<std::uint8_t> value;
};

class ChainStorage {
 public:
  virtual ~ChainStorage() = default;

  // The stored value, or nullopt when the key is absent. DatabaseError with the
  // database's message when the read fails.
  [[nodiscard]] virtual ChainResult<std::optional<std::vector<std::uint8_t>>> get(std::string_view key) = 0;

  // Writes every record or none, and returns only once the write is durable
  // (synced to disk): after a crash at any instant the database holds either
  // all of them or the values from before. DatabaseError on failure.
  [[nodiscard]] virtual ChainResult<void> write_synced(std::span<const StoragePut> puts) = 0;
};

}  // namespace orvochain_core
