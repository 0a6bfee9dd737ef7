/*
 * Provides a RocksDB environment whose file system wraps the default one and can refuse writes and
 * syncs the way a full or failing disk would. The flags and the refusal counter are shared atomics
 * handed in by FullDiskEnv. Each opened writable file gets its own copy of the Full handle, so
 * flipping a flag affects files already open. Appends and fallocate fail with a retryable NoSpace
 * while full is set. Syncs fail with NoSpace under syncs_fail, or under log_syncs_fail for .log
 * files, and with an IOError while failing_syncs counts down. Each refusal increments refused.
 */
#include "support/full_disk_env.hpp"

#include <rocksdb/env.h>
#include <rocksdb/file_system.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace orvo_test {
namespace {

using rocksdb::IODebugContext;
using rocksdb::IOOptions;
using rocksdb::IOStatus;
using rocksdb::Slice;
// What RocksDB's own file system returns for ENOSPC: retryable, as the disk
// may get space back.
IOStatus no_space(const char* what) {
  IOStatus status = IOStatus::NoSpace(what, std::strerror(ENOSPC));
  status.SetRetryable(true);
  return status;
}

// Whether the disk is full or fails syncs, and the count of writes it refused.
struct Full {
  // Shared pointers let every copy of Full, one per open file, see the same flags and counter.
  std::shared_ptr<std::atomic<bool>> full;
  std::shared_ptr<std::atomic<bool>> syncs_fail;
  std::shared_ptr<std::atomic<int>> failing_syncs;  // the next this many fail
  std::shared_ptr<std::atomic<bool>> log_syncs_fail;
  std::shared_ptr<std::atomic<int>> refused;
  bool log = false;  // the file is a write-ahead log
  // Counts every refusal, not just the first, so a test can see how many writes were attempted
  // while full.
  bool refuses() const {
    if (!*full) return false;
    ++*refused;
    return true;
  }
  // The failure of a sync, if this one fails.
  std::optional<IOStatus> refused_sync(const char* what) const {
    // The flags are checked before the countdown, so a sync refused by a flag does not use up one
    // of the counted failures.
    if (*syncs_fail || (log && *log_syncs_fail)) {
      ++*refused;
      return no_space(what);
    }
    // Decrements only while positive; on a lost race compare_exchange_weak reloads left and
    // retries, so concurrent syncs each take a distinct slot. With failing_syncs at 2, two syncs
    // get EIO and the third sees 0 and goes through.
    int left = failing_syncs->load();
    while (left > 0 && !failing_syncs->compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 0) return std::nullopt;
    ++*refused;
    // An IOError rather than NoSpace, so tests can tell a failing sync from a full disk.
    return IOStatus::IOError(what, std::strerror(EIO));
  }
};

// The owner wrapper holds the real file and forwards every call not overridden here.
class FullDiskFile final : public rocksdb::FSWritableFileOwnerWrapper {
 public:
  FullDiskFile(std::unique_ptr<rocksdb::FSWritableFile> file, Full full)
      : FSWritableFileOwnerWrapper(std::move(file)), full_(std::move(full)) {}

  // Each Append and PositionedAppend overload is guarded, so none of them writes while the disk is
  // full.
  IOStatus Append(const Slice& data, const IOOptions& options, IODebugContext* dbg) override {
    if (full_.refuses()) return no_space("While appending to file");
    return target()->Append(data, options, dbg);
  }
  IOStatus Append(const Slice& data, const IOOptions& options, const rocksdb::DataVerificationInfo& info,
                  IODebugContext* dbg) override {
    if (full_.refuses()) return no_space("While appending to file");
    return target()->Append(data, options, info, dbg);
  }
  IOStatus PositionedAppend(const Slice& data, uint64_t offset, const IOOptions& options,
                            IODebugContext* dbg) override {
    if (full_.refuses()) return no_space("While appending to file");
    return target()->PositionedAppend(data, offset, options, dbg);
  }
  IOStatus PositionedAppend(const Slice& data, uint64_t offset, const IOOptions& options,
                            const rocksdb::DataVerificationInfo& info, IODebugContext* dbg) override {
    if (full_.refuses()) return no_space("While appending to file");
    return target()->PositionedAppend(data, offset, options, info, dbg);
  }
  // Sync, Fsync and RangeSync all go through the same sync check.
  IOStatus Sync(const IOOptions& options, IODebugContext* dbg) override {
    if (auto refused = full_.refused_sync("While fsync")) return *refused;
    return target()->Sync(options, dbg);
  }
  IOStatus Fsync(const IOOptions& options, IODebugContext* dbg) override {
    if (auto refused = full_.refused_sync("While fsync")) return *refused;
    return target()->Fsync(options, dbg);
  }
  IOStatus RangeSync(uint64_t offset, uint64_t nbytes, const IOOptions& options, IODebugContext* dbg) override {
    if (auto refused = full_.refused_sync("While range sync")) return *refused;
    return target()->RangeSync(offset, nbytes, options, dbg);
  }
  // Preallocation takes space too, so it is refused like an append.
  IOStatus Allocate(uint64_t offset, uint64_t len, const IOOptions& options, IODebugContext* dbg) override {
    if (full_.refuses()) return no_space("While fallocate");
    return target()->Allocate(offset, len, options, dbg);
  }

 private:
  Full full_;
};

// Wraps the default file system, so files really land on disk when nothing is refused.
class FullDiskFileSystem final : public rocksdb::FileSystemWrapper {
 public:
  explicit FullDiskFileSystem(Full full)
      : FileSystemWrapper(rocksdb::FileSystem::Default()), full_(std::move(full)) {}
  const char* Name() const override { return "FullDiskFileSystem"; }

  // The new, reopened and reused writable files all get wrapped, so none escapes the checks.
  IOStatus NewWritableFile(const std::string& name, const rocksdb::FileOptions& options,
                           std::unique_ptr<rocksdb::FSWritableFile>* result, IODebugContext* dbg) override {
    return wrap(name, target()->NewWritableFile(name, options, result, dbg), result);
  }
  IOStatus ReopenWritableFile(const std::string& name, const rocksdb::FileOptions& options,
                              std::unique_ptr<rocksdb::FSWritableFile>* result, IODebugContext* dbg) override {
    return wrap(name, target()->ReopenWritableFile(name, options, result, dbg), result);
  }
  IOStatus ReuseWritableFile(const std::string& name, const std::string& old_name,
                             const rocksdb::FileOptions& options, std::unique_ptr<rocksdb::FSWritableFile>* result,
                             IODebugContext* dbg) override {
    return wrap(name, target()->ReuseWritableFile(name, old_name, options, result, dbg), result);
  }

 private:
  // A failed open is passed through as is and leaves result unwrapped.
  IOStatus wrap(std::string_view name, IOStatus opened, std::unique_ptr<rocksdb::FSWritableFile>* result) const {
    if (!opened.ok()) return opened;
    // Copied per file so the log flag is per file, while the atomics stay shared.
    Full full = full_;
    // A .log suffix marks the write-ahead log, the only file that log_syncs_fail affects.
    full.log = name.ends_with(".log");
    *result = std::make_unique<FullDiskFile>(std::move(*result), std::move(full));
    return opened;
  }
  Full full_;
};

}  // namespace

FullDiskEnv::FullDiskEnv()
    : env_(rocksdb::NewCompositeEnv(
          std::make_shared<FullDiskFileSystem>(Full{full_, syncs_fail_, failing_syncs_, log_syncs_fail_, refused_}))) {}

FullDiskEnv::~FullDiskEnv() = default;

}  // namespace orvo_test
