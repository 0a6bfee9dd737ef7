#include "core/rocks_storage.hpp"

#include <rocksdb/db.h>
#include <rocksdb/env.h>
#include <rocksdb/listener.h>
#include <rocksdb/options.h>
#include <rocksdb/transaction_log.h>
#include <rocksdb/write_batch.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <vector>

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
// until it is resumed; on a full disk its own recovery would wait for 64 MiB (a
// write buffer) of free space. Neither is used: write_synced reopens the store
// instead (see there), and a recovery running in the background would only
// race that.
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

rocksdb::Options store_options(rocksdb::Env* env) {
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
  return options;
}

// The number of a write-ahead-log file name ("000123.log"), if it is one.
std::optional<std::uint64_t> log_number(std::string_view name) {
  constexpr std::string_view kSuffix = ".log";
  if (!name.ends_with(kSuffix) || name.size() == kSuffix.size()) return std::nullopt;
  const std::string_view digits = name.substr(0, name.size() - kSuffix.size());
  std::uint64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9' || number > (UINT64_MAX - 9) / 10) return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

// Every open starts a fresh write-ahead log. RocksDB drops the logs it
// recovered only once it has flushed their data; logs without data are never
// flushed, so an empty one stayed behind after every start without writes (a
// store that only opens, or whose last run wrote nothing). Removed here: a log
// older than the one this open started and holding no byte has no write in it,
// synced or not, and nothing else writes to it while this store holds the lock.
void remove_empty_old_logs(rocksdb::DB& db, const std::filesystem::path& directory, rocksdb::Env* env) {
  std::unique_ptr<rocksdb::LogFile> current;
  if (!db.GetCurrentWalFile(&current).ok() || !current) return;
  std::vector<std::string> children;
  if (!env->GetChildren(directory.string(), &children).ok()) return;
  for (const std::string& name : children) {
    const std::optional<std::uint64_t> number = log_number(name);
    if (!number || *number >= current->LogNumber()) continue;
    const std::string path = (directory / name).string();
    std::uint64_t size = 0;
    if (env->GetFileSize(path, &size).ok() && size == 0) (void)env->DeleteFile(path);
  }
}

// Opens the store for writing and checks it against the synced-sequence
// record: a store that opens behind it has lost synced writes.
ChainResult<std::unique_ptr<rocksdb::DB>> open_writable(const std::filesystem::path& directory, rocksdb::Env* env) {
  rocksdb::DB* raw = nullptr;
  const rocksdb::Status status = rocksdb::DB::Open(store_options(env), directory.string(), &raw);
  if (!status.ok()) return std::unexpected(store_error(directory, status.ToString()));
  std::unique_ptr<rocksdb::DB> db(raw);
  remove_empty_old_logs(*db, directory, env);
  const rocksdb::SequenceNumber latest = db->GetLatestSequenceNumber();
  const std::optional<rocksdb::SequenceNumber> recorded =
      read_synced_sequence(env, (directory / kSyncedSequenceFile).string());
  if (recorded && *recorded > latest) {
    (void)db->Close();
    return std::unexpected(store_error(
        directory, fmt::format("Corruption: the write-ahead log lost synced writes (the store opens at sequence "
                               "{}, writes up to {} were synced)",
                               latest, *recorded)));
  }
  return db;
}

}  // namespace

struct RocksStorage::Impl {
  std::filesystem::path directory;
  rocksdb::Env* env = nullptr;
  // Shared by reads, exclusive for writes, which may close and reopen the
  // store. Taken last: callers may hold the chain store's lock.
  std::shared_mutex mutex;
  // The rest is guarded by mutex. The store is absent, or open read-only, only
  // after a failed write whose reopen failed too; the next write tries again.
  std::unique_ptr<rocksdb::DB> db;
  // Set by a failed write whose put-back failed too: the store is closed and
  // reopened before the next one.
  bool reopen_before_write = false;
  // The values, as of the last successful write, of every key that a failed
  // write since then touched (nullopt: absent then). A failed write can still
  // be on disk (its sync failed after the data went out) and comes back with
  // the reopen. They are put back right after the failure (put_back); while
  // the disk refuses that, the next write puts them back in the same batch, so
  // the store never holds a write that was reported as failed once another
  // succeeded.
  std::map<std::string, std::optional<std::string>, std::less<>> undo;
  std::unique_ptr<rocksdb::RandomRWFile> synced_sequence;  // absent when it could not be opened

  void close() {
    if (db) (void)db->Close();
    db.reset();
  }

  // Called right after a write failed, before the reopen: this handle never
  // holds a failed write, so it reads the values from before it. A key that an
  // earlier failed write touched keeps its first (older) value.
  void remember_undo(std::span<const StoragePut> puts) {
    for (const auto& put : puts) {
      if (undo.contains(put.key)) continue;
      std::string value;
      const rocksdb::Status status = db->Get(rocksdb::ReadOptions(), rocksdb::Slice(put.key), &value);
      if (status.ok()) {
        undo.emplace(put.key, std::move(value));
      } else if (status.IsNotFound()) {
        undo.emplace(put.key, std::nullopt);
      }
      // A key that cannot be read is left as the failed write may have left it.
    }
  }

  // Every write of this store is synced, so all sequence numbers up to the
  // latest are durable once one has returned. A failed record write only
  // weakens the check.
  void record_synced_sequence() {
    if (!synced_sequence) return;
    const SequenceRecord record = encode_sequence(db->GetLatestSequenceNumber());
    (void)synced_sequence->Write(0, slice(record));
  }

  // Called right after a write failed, once `undo` holds what it touched: the
  // failed write may be on disk (only its sync failed), and a process killed
  // before its next write or a clean close would find it at the next start.
  // So the old values go back at once, in one synced write through a reopened
  // handle (this one refuses writes after the error, and the reopen brings the
  // failed write back if it is on disk). A failed flush often leaves the disk
  // able to take this; when it does not (a full disk), `undo` stays for the
  // next write or the close, and the store holds the failed write whole or not
  // at all: each write is one atomic batch.
  void put_back() {
    if (undo.empty() || !reopen()) return;
    rocksdb::WriteBatch batch;
    for (const auto& [key, value] : undo) {
      const rocksdb::Status status = value ? batch.Put(rocksdb::Slice(key), rocksdb::Slice(*value))
                                           : batch.Delete(rocksdb::Slice(key));
      if (!status.ok()) return;
    }
    rocksdb::WriteOptions options;
    options.sync = true;
    if (!db->Write(options, &batch).ok()) {
      reopen_before_write = true;
      return;
    }
    undo.clear();
    record_synced_sequence();
  }

  // After a failed write-ahead-log append RocksDB starts a fresh log only if
  // its memory table holds data; with an empty one (just opened, or just
  // resumed) the next write would go to the failed log writer, and the
  // packaged RocksDB ends the process on that. A closed and reopened store
  // writes to a fresh log whatever came before. Its recovery replays every
  // synced write; of the failed one it finds a torn last record, which it
  // drops, or, when only the sync failed, the whole write, which `undo` takes
  // back. When the reopen fails (the disk is still full), reads go on from a
  // read-only handle, which writes nothing.
  ChainResult<void> reopen() {
    close();
    auto opened = open_writable(directory, env);
    if (opened) {
      db = std::move(*opened);
      reopen_before_write = false;
      return {};
    }
    rocksdb::DB* raw = nullptr;
    if (rocksdb::DB::OpenForReadOnly(store_options(env), directory.string(), &raw).ok()) {
      db.reset(raw);
    }
    return std::unexpected(opened.error());
  }
};

ChainResult<std::unique_ptr<RocksStorage>> RocksStorage::open(const std::filesystem::path& directory) {
  return open(directory, rocksdb::Env::Default());
}

ChainResult<std::unique_ptr<RocksStorage>> RocksStorage::open(const std::filesystem::path& directory,
                                                               rocksdb::Env* env) {
  std::error_code ec;
  if (directory.has_parent_path()) std::filesystem::create_directories(directory.parent_path(), ec);
  if (ec) return std::unexpected(store_error(directory, ec.message()));

  auto db = open_writable(directory, env);
  if (!db) return std::unexpected(db.error());
  auto impl = std::make_unique<Impl>();
  impl->directory = directory;
  impl->env = env;
  impl->db = std::move(*db);

  // Without the record the store still works; only the check is lost. A
  // missing or bad record is made afresh, so the check holds again from here.
  const std::string sequence_path = (directory / kSyncedSequenceFile).string();
  if (!read_synced_sequence(env, sequence_path)) {
    std::unique_ptr<rocksdb::WritableFile> created;
    if (env->NewWritableFile(sequence_path, &created, rocksdb::EnvOptions()).ok()) {
      const SequenceRecord record = encode_sequence(impl->db->GetLatestSequenceNumber());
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
  // What a failed write touched is put back before the store closes, or a
  // write reported as failed (its data on disk all the same) would be found
  // at the next start. If this write fails too, the store is as it was.
  if (!impl_->undo.empty()) (void)write_synced({});
  if (impl_->synced_sequence) (void)impl_->synced_sequence->Close();
  impl_->close();
}

ChainResult<std::optional<std::vector<std::uint8_t>>> RocksStorage::get(std::string_view key) {
  const std::shared_lock lock(impl_->mutex);
  if (!impl_->db) {
    return std::unexpected(store_error(impl_->directory, "the store could not be reopened after a failed write"));
  }
  std::string value;
  const rocksdb::Status status = impl_->db->Get(rocksdb::ReadOptions(), rocksdb::Slice(key.data(), key.size()), &value);
  if (status.IsNotFound()) return std::optional<std::vector<std::uint8_t>>{};
  if (!status.ok()) return std::unexpected(ChainError::database_error(status.ToString()));
  return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(value.begin(), value.end()));
}

ChainResult<void> RocksStorage::write_synced(std::span<const StoragePut> puts) {
  auto written = [&](std::string_view key) {
    return std::any_of(puts.begin(), puts.end(), [&](const StoragePut& put) { return put.key == key; });
  };
  rocksdb::WriteBatch batch;
  rocksdb::WriteOptions options;
  options.sync = true;
  const std::unique_lock lock(impl_->mutex);
  for (const auto& [key, value] : impl_->undo) {
    if (written(key)) continue;
    const rocksdb::Status status = value ? batch.Put(rocksdb::Slice(key), rocksdb::Slice(*value))
                                         : batch.Delete(rocksdb::Slice(key));
    if (!status.ok()) return std::unexpected(ChainError::database_error(status.ToString()));
  }
  for (const auto& put : puts) {
    const rocksdb::Status status = batch.Put(rocksdb::Slice(put.key), slice(put.value));
    if (!status.ok()) return std::unexpected(ChainError::database_error(status.ToString()));
  }
  if (impl_->reopen_before_write) {
    if (auto reopened = impl_->reopen(); !reopened) return reopened;
  }
  const rocksdb::Status status = impl_->db->Write(options, &batch);
  if (!status.ok()) {
    // Whatever failed (the log append, its sync, or an earlier background
    // error the store is stuck on), this handle takes no more writes: the put
    // back, and the next write if that fails, start on a fresh store.
    impl_->remember_undo(puts);
    impl_->reopen_before_write = true;
    impl_->put_back();
    return std::unexpected(ChainError::database_error(status.ToString()));
  }
  impl_->undo.clear();
  impl_->record_synced_sequence();
  return {};
}

}  // namespace orvochain_core
