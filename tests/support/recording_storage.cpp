/*
 * Test storage that copies or refuses writes, plus checks run on the batches it copied.
 * RecordingStorage asks the shared WriteLog to admit each batch. A refused batch never reaches the
 * inner store: it is counted and answered with a full-disk error. An admitted batch is copied into
 * the log only after the inner write succeeds. expect_block_batches_whole replays the copied
 * batches in order, and durable_chain reads the last height and snapshot they leave.
 */
#include "support/recording_storage.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/chain.hpp"
#include "core/encoding.hpp"
#include "core/rocks_storage.hpp"
#include "core/snapshot_codec.hpp"

namespace orvo_test {

using orvochain_core::Block;
using orvochain_core::ChainError;
using orvochain_core::ChainResult;
using orvochain_core::StoragePut;

std::vector<StorageBatch> WriteLog::written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

std::size_t WriteLog::refused_count() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

void WriteLog::refuse_after(std::size_t n) {
  std::lock_guard lock(mutex_);
  allowed_ = n;
}

void WriteLog::allow() {
  std::lock_guard lock(mutex_);
  allowed_.reset();
}

// With no limit every batch passes. Otherwise the count falls by one per admitted batch. For
// example, after refuse_after(2) the first two calls return true and every later call returns
// false until allow().
bool WriteLog::admit() {
  std::lock_guard lock(mutex_);
  if (!allowed_) return true;
  if (*allowed_ == 0) return false;
  --*allowed_;
  return true;
}

void WriteLog::record_written(StorageBatch batch) {
  std::lock_guard lock(mutex_);
  written_.push_back(std::move(batch));
}

void WriteLog::record_refused() {
  std::lock_guard lock(mutex_);
  ++refused_;
}

ChainResult<void> RecordingStorage::write_synced(std::span<const StoragePut> puts) {
  // A refused batch is counted but never written, so the inner store stays as it was before the
  // batch.
  if (!log_->admit()) {
    log_->record_refused();
    return std::unexpected(ChainError::database_error("IO error: No space left on device"));
  }
  auto r = inner_->write_synced(puts);
  // Only batches that reached the database are copied, so written() never holds a refused or
  // failed batch.
  if (r) log_->record_written(StorageBatch(puts.begin(), puts.end()));
  return r;
}

std::unique_ptr<orvochain_core::ChainStorage> recording_rocks_storage(const std::filesystem::path& directory,
                                                                      std::shared_ptr<WriteLog> log) {
  auto rocks = orvochain_core::RocksStorage::open(directory);
  // When the store cannot open, a test failure is recorded and null is returned, so callers must
  // check for null.
  if (!rocks) {
    ADD_FAILURE() << rocks.error().message();
    return nullptr;
  }
  return std::make_unique<RecordingStorage>(std::move(*rocks), std::move(log));
}

namespace {

constexpr std::string_view kBlockPrefix = "block_";

orvochain_core::State state_of(const StoragePut& snapshot) {
  auto decoded = orvochain_core::decode_state_snapshot(snapshot.value);
  EXPECT_TRUE(decoded) << "state_snapshot does not decode: " << decoded.error().message;
  orvochain_core::State state;
  // A snapshot that fails to decode gives a default State. The comparison then fails instead of
  // reading a value that is not there.
  if (decoded) state.restore(*decoded);
  return state;
}

}  // namespace

void expect_block_batches_whole(const std::vector<StorageBatch>& written) {
  std::map<std::uint64_t, Block> stored;  // every block written so far, by height
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "batch " << i);
    std::vector<std::uint64_t> heights;
    const StoragePut* height_record = nullptr;
    const StoragePut* snapshot_record = nullptr;
    for (const StoragePut& put : written[i]) {
      if (put.key == orvochain_core::kHeightKey) {
        height_record = &put;
      } else if (put.key == orvochain_core::kSnapshotKey) {
        snapshot_record = &put;
      } else if (put.key.starts_with(kBlockPrefix)) {
        auto block = orvochain_core::decode_block(put.value);
        ASSERT_TRUE(block) << put.key << " does not decode: " << block.error().message;
        const std::uint64_t h = block->header.height;
        EXPECT_EQ(put.key, orvochain_core::block_key(h)) << "a block stored under another height";
        // Heights must rise without gaps across all batches. For example, with blocks 0 to 4
        // stored, the next block must be 5.
        const std::uint64_t next = stored.empty() ? 0 : stored.rbegin()->first + 1;
        EXPECT_EQ(h, next) << "blocks must follow on from the highest one stored";
        stored.insert_or_assign(h, std::move(*block));
        heights.push_back(h);
      } else {
        ADD_FAILURE() << "unexpected key " << put.key;
      }
    }
    // A batch without blocks may still write a snapshot. Only a height record on its own is
    // rejected.
    if (heights.empty()) {
      EXPECT_EQ(height_record, nullptr) << "a height record written without its block";
      continue;
    }
    ASSERT_NE(height_record, nullptr) << "blocks written without the height record";
    ASSERT_NE(snapshot_record, nullptr) << "blocks written without the state snapshot";
    auto height = orvochain_core::decode_height(height_record->value);
    ASSERT_TRUE(height);
    EXPECT_EQ(*height, heights.back()) << "the height record must name the batch's last block";

    std::vector<Block> chain;
    // The map iterates in ascending height, so the replay sees every block stored so far, from
    // earlier batches too, in order.
    for (const auto& [h, block] : stored) chain.push_back(block);
    auto replayed = orvochain_core::Blockchain::replay_blocks(chain);
    ASSERT_TRUE(replayed) << replayed.error().message();
    EXPECT_TRUE(state_of(*snapshot_record) == *replayed) << "the snapshot is not the state at height " << *height;
  }
}

std::optional<DurableChain> durable_chain(const std::vector<StorageBatch>& written) {
  std::optional<std::uint64_t> height;
  const StoragePut* snapshot = nullptr;
  for (const StorageBatch& batch : written) {
    for (const StoragePut& put : batch) {
      // Later batches override earlier ones. A height value that does not decode counts as 0.
      if (put.key == orvochain_core::kHeightKey) height = orvochain_core::decode_height(put.value).value_or(0);
      if (put.key == orvochain_core::kSnapshotKey) snapshot = &put;
    }
  }
  // Both keys must have been written at least once, in any batches, for a result.
  if (!height || snapshot == nullptr) return std::nullopt;
  return DurableChain{*height, state_of(*snapshot)};
}

}  // namespace orvo_test
