// ChainStorage on RocksDB: the only module that sees the RocksDB API.
// The handle is safe for concurrent use (reads share a lock that a write takes
// alone, as it may reopen the store); the chain store still serialises its
// callers through its outer lock.
#pragma once

#include <filesystem>
#include <memory>

#include "core/chain_storage.hpp"

namespace rocksdb {
class Env;
}

namespace orvochain_core {

class RocksStorage final : public ChainStorage {
 public:
  // Opens the database directory with default settings, creating it (and its
  // missing parents) when absent. DatabaseError naming the directory, with
  // RocksDB's message, otherwise: another process holds the database lock, or
  // the store is damaged. Damage that would lose synced writes (a corrupt
  // write-ahead log, or one that is missing records) refuses to open; only the
  // torn last record a crash leaves is dropped, as it was never acknowledged.
  // A full disk is an error like any other ("No space left on device"); the
  // store writes no info-log files of its own and trims those older versions
  // left to a few. Write-ahead logs left empty by earlier opens are removed.
  [[nodiscard]] static ChainResult<std::unique_ptr<RocksStorage>> open(const std::filesystem::path& directory);
  // The same on the given environment, which must outlive the store (tests:
  // one whose file system fails writes as a full disk does).
  [[nodiscard]] static ChainResult<std::unique_ptr<RocksStorage>> open(const std::filesystem::path& directory,
                                                                      rocksdb::Env* env);

  ~RocksStorage() override;
  RocksStorage(const RocksStorage&) = delete;
  RocksStorage& operator=(const RocksStorage&) = delete;

  [[nodiscard]] ChainResult<std::optional<std::vector<std::uint8_t>>> get(std::string_view key) override;
  // One WriteBatch written with WriteOptions.sync: atomic and durable. A
  // failed write can still have reached the disk (only its sync failed), so
  // before the failure is returned the store is closed and reopened and what
  // that write touched is put back, in one synced write. Where the disk
  // refuses that too (a full disk), the next write reopens the store first and
  // puts it back in the same batch, and so does closing the store when no
  // write came in between; until then the store holds the failed write whole
  // or not at all. Writes succeed again once the cause is gone; no restart is
  // needed. While a reopen fails, reads go on from the store opened read-only.
  [[nodiscard]] ChainResult<void> write_synced(std::span<const StoragePut> puts) override;

 private:
  struct Impl;
  explicit RocksStorage(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvochain_core
