#include "core/rocks_storage.hpp"

#include <rocksdb/db.h>
#include <rocksdb/env.h>
#include <rocksdb/listener.h>
#include <rocksdb/options.h>
#include <rocksdb/write_batch.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "core/detail/rocks_info_log.hpp"
#include "crypto/hash.hpp"

namespace orvochain_core {

namespace {

// Beside RocksDB's own files: the sequence number of the last synced write, as
// 8 bytes little-endian, then the first 8 bytes of their SHA-256. Written
// (unsynced) only after each synced write has returned, so after a crash or
// power loss it can only lag the store; a store that opens behind it has lost
// synced writes, which only damage on disk does (a deleted or truncated
// write-ahead log that RocksDB cannot notice itself).
constexpr const char* kSyncedSequenceFile = "SYNCED_SEQUENCE";
constexpr std::size_t kRecordSize = 16;
// Info-log files that older versions of this program left beside the store
// (RocksDB's own logger added one per start); RocksDB deletes the oldest beyond
// this many when it opens the store.
constexpr std::size_t kKeptInfoLogFiles = 3;

// After a failed write RocksDB keeps a background error and refuses every write
// until it is resumed. On a full disk it would resume by itself only once 64 MiB
// (a write buffer) are free, and refuses a manual resume while it waits for
// that; so automatic recovery is off and write_synced resumes instead.
class ManualErrorRecovery final : public rocksdb::EventListener {
 public:
  void OnErrorRecoveryBegin(rocksdb::BackgroundErrorReason, rocksdb::Status, bool* auto_recovery) override {
    *auto_recovery = false;
  }
};

rocksdb::Slice slice(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

using SequenceRecord = std::array<std::uint8_t, kRecordSize>;

SequenceRecord encode_sequence(rocksdb::SequenceNumber value) {
  SequenceRecord record{};
  for (std::size_t i = 0; i < 8; ++i) record[i] = static_cast<std::uint8_t>(value >> (8 * i));
  const auto digest = orvochain_crypto::MultiHash::sha256(std::span<const std::uint8_t>(record.data(), 8));
  std::copy_n(digest.begin(), 8, record.begin() + 8);
  return record;
}

// The recorded sequence; none when the file is absent, unreadable, or not a
// whole record with its digest (a store from before the record existed, a
// record torn by a crash or damaged on disk): the check is skipped then, so a
// bad record can never refuse a healthy store.
std::optional<rocksdb::SequenceNumber> read_synced_sequence(rocksdb::Env* env, const std::string& path) {
  std::string bytes;
  if (!rocksdb::ReadFileToString(env, path, &bytes).ok() || bytes.size() != kRecordSize) {
    return std::nullopt;
  }
  rocksdb::SequenceNumber value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  const SequenceRecord expected = encode_sequence(value);
  if (!std::equal(expected.begin(), expected.end(), reinterpret_cast<const std::uint8_t*>(bytes.data()))) {
    return std::nullopt;
  }
  return value;
}

ChainError store_error(const std::filesystem::path& directory, std::string_view what) {
  return ChainError::database_error(fmt::format("{}: {}", directory.string(), what));
}

}  // namespace

struct RocksStorage::Impl {
  std::unique_ptr<rocksdb::DB> db;
  std::unique_ptr<rocksdb::RandomRWFile> synced_sequence;  // absent when it could not be opened
};

ChainResult<std::unique_ptr<RocksStorage>> RocksStorage::open(const std::filesystem::path& directory) {
  return open(directory, rocksdb::Env::Default());
}

ChainResult<std::unique_ptr<RocksStorage>> RocksStorage::open(const std::filesystem::path& directory,
                                                               rocksdb::Env* env) {
  std::error_code ec;
  if (directory.has_parent_path()) std::filesystem::create_directories(directory.parent_path(), ec);
  if (ec) return std::unexpected(store_error(directory, ec.message()));

  rocksdb::Options options;
  options.create_if_missing = true;
  // Every write is synced, so a crash can only leave a torn last record of the
  // write-ahead log, which this mode drops. Damage anywhere else (a flipped
  // byte) refuses to open instead of silently rolling the chain back, which is
  // what the default point-in-time recovery would do.
  options.wal_recovery_mode = rocksdb::WALRecoveryMode::kTolerateCorruptedTailRecords;
  options.env = env;
  options.info_log = detail::make_rocks_info_log();
  options.keep_log_file_num = kKeptInfoLogFiles;
  options.listeners.push_back(std::make_shared<ManualErrorRecovery>());
  rocksdb::DB* raw = nullptr;
  const rocksdb::Status status = rocksdb::DB::Open(options, directory.string(), &raw);
  if (!status.ok()) return std::unexpected(store_error(directory, status.ToString()));
  auto impl = std::make_unique<Impl>();
  impl->db.reset(raw);

  const std::string sequence_path = (directory / kSyncedSequenceFile).string();
  const rocksdb::SequenceNumber latest = impl->db->GetLatestSequenceNumber();
  const std::optional<rocksdb::SequenceNumber> recorded = read_synced_sequence(env, sequence_path);
  if (recorded && *recorded > latest) {
    (void)impl->db->Close();
    return std::unexpected(store_error(
        directory, fmt::format("Corruption: the write-ahead log lost synced writes (the store opens at sequence "
                               "{}, writes up to {} were synced)",
                               latest, *recorded)));
  }
  // Without the record the store still works; only this check is lost. A
  // missing or bad record is made afresh, so the check holds again from here.
  if (!recorded) {
    std::unique_ptr<rocksdb::WritableFile> created;
    if (env->NewWritableFile(sequence_path, &created, rocksdb::EnvOptions()).ok()) {
      const SequenceRecord record = encode_sequence(latest);
      (void)created->Append(slice(record));
      (void)created->Close();
    }
  }
  (void)env->NewRandomRWFile(sequence_path, &impl->synced_sequence, rocksdb::EnvOptions());
  return std::unique_ptr<RocksStorage>(new RocksStorage(std::move(impl)));
}

RocksStorage::RocksStorage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RocksStorage::~RocksStorage() {
  if (!impl_) return;
  if (impl_->synced_sequence) (void)impl_->synced_sequence->Close();
  if (impl_->db) (void)impl_->db->Close();
}

ChainResult<std::optional<std::vector<std::uint8_t>>> RocksStorage::get(std::string_view key) {
  std::string value;
  const rocksdb::Status status = impl_->db->Get(rocksdb::ReadOptions(), rocksdb::Slice(key.data(), key.size()), &value);
  if (status.IsNotFound()) return std::optional<std::vector<std::uint8_t>>{};
  if (!status.ok()) return std::unexpected(ChainError::database_error(status.ToString()));
  return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(value.begin(), value.end()));
}

ChainResult<void> RocksStorage::write_synced(std::span<const StoragePut> puts) {
  rocksdb::WriteBatch batch;
  for (const auto& put : puts) {
    const rocksdb::Status status = batch.Put(rocksdb::Slice(put.key), slice(put.value));
    if (!status.ok()) return std::unexpected(ChainError::database_error(status.ToString()));
  }
  rocksdb::WriteOptions options;
  options.sync = true;
  // Resuming a healthy store does nothing. One stopped by an earlier failed
  // write flushes its memory to a fresh log and takes writes again; when it
  // cannot yet (the disk is still full), the write below fails with the cause.
  (void)impl_->db->Resume();
  const rocksdb::Status status = impl_->db->Write(options, &batch);
  if (!status.ok()) return std::unexpected(ChainError::database_error(status.ToString()));
  if (impl_->synced_sequence) {
    // Every write of this store is synced, so all sequence numbers up to the
    // latest are durable now. A failed record write only weakens the check.
    const SequenceRecord record = encode_sequence(impl_->db->GetLatestSequenceNumber());
    (void)impl_->synced_sequence->Write(0, slice(record));
  }
  return {};
}

}  // namespace orvochain_core
