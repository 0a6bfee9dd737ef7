// A chain store's database for tests that look at its writes: a real RocksDB
// behind a ChainStorage that keeps a copy of every batch written through it and
// refuses batches on demand, as a full disk would. With it, the rule that a block
// is stored together with its height and snapshot, or not at all, can be checked
// batch by batch rather than by luck in a crash test.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/chain_storage.hpp"
#include "core/state.hpp"

namespace orvo_test {

using StorageBatch = std::vector<orvochain_core::StoragePut>;

// Shared by a test and its RecordingStorage; safe to use from any thread.
class WriteLog {
 public:
  // Batches that reached the database, in order.
  [[nodiscard]] std::vector<StorageBatch> written() const;
  [[nodiscard]] std::size_t refused_count() const;
  // The next `n` batches go through; every one after them is refused until allow().
  void refuse_after(std::size_t n);
  void allow();

  // For RecordingStorage: whether this batch may be written (counts it down).
  [[nodiscard]] bool admit();
  void record_written(StorageBatch batch);
  void record_refused();

 private:
  mutable std::mutex mutex_;  // guards the fields below; leaf lock
  std::vector<StorageBatch> written_;
  std::size_t refused_ = 0;
  std::optional<std::size_t> allowed_;  // empty: no limit
};

class RecordingStorage final : public orvochain_core::ChainStorage {
 public:
  RecordingStorage(std::unique_ptr<orvochain_core::ChainStorage> inner, std::shared_ptr<WriteLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}

  [[nodiscard]] orvochain_core::ChainResult<std::optional<std::vector<std::uint8_t>>> get(
      std::string_view key) override {
    return inner_->get(key);
  }
  [[nodiscard]] orvochain_core::ChainResult<void> write_synced(
      std::span<const orvochain_core::StoragePut> puts) override;

 private:
  std::unique_ptr<orvochain_core::ChainStorage> inner_;
  std::shared_ptr<WriteLog> log_;
};

// A RocksDB at `directory` behind a RecordingStorage that writes to `log`.
[[nodiscard]] std::unique_ptr<orvochain_core::ChainStorage> recording_rocks_storage(
    const std::filesystem::path& directory, std::shared_ptr<WriteLog> log);

// Checks the written batches of one store, in order, for a chain whose state
// changes only through its blocks:
// - a batch that stores blocks stores them under their own heights, following
//   on from the highest block stored before, together with "blockchain_height"
//   equal to its last block's height and "state_snapshot" equal to the state
//   after that block (the replay of every block stored up to it);
// - a batch without blocks holds no height record;
// - no other keys are written.
void expect_block_batches_whole(const std::vector<StorageBatch>& written);

// The height and the state the last written batches leave on disk ("blockchain_height"
// and "state_snapshot"); empty when nothing was written.
struct DurableChain {
  std::uint64_t height = 0;
  orvochain_core::State state;
};
[[nodiscard]] std::optional<DurableChain> durable_chain(const std::vector<StorageBatch>& written);

}  // namespace orvo_test
