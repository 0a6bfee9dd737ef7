// A RocksDB environment on the real file system whose disk can be made full:
// while full() is set, every write to a file (appends and space reservations)
// fails with "No space left on device", as on a real full disk, where files can
// still be created and read; or one whose syncs fail after the data went
// out. Tests open RocksStorage on env().
#pragma once

#include <atomic>
#include <memory>

namespace rocksdb {
class Env;
}

namespace orvo_test {

class FullDiskEnv {
 public:
  FullDiskEnv();
  ~FullDiskEnv();
  FullDiskEnv(const FullDiskEnv&) = delete;
  FullDiskEnv& operator=(const FullDiskEnv&) = delete;

  // Outlives every store opened on it as long as this object does.
  [[nodiscard]] rocksdb::Env* env() const { return env_.get(); }
  void set_full(bool full) { full_->store(full); }
  // While set, the data of a write reaches its file but the sync that should
  // make it durable fails with "No space left on device", as it can on disks
  // that allocate late (network and thin-provisioned ones): a write reported
  // as failed may then be found on disk.
  void set_syncs_fail(bool fail) { syncs_fail_->store(fail); }
  // The next `count` syncs fail the same way, with "Input/output error" (a
  // flush that failed once, as a disk can): what comes after them is synced.
  void fail_next_syncs(int count) { failing_syncs_->store(count); }
  // While set, syncs of write-ahead logs (".log" files) fail as with
  // set_syncs_fail, and other files sync: the store reopens, yet no write of
  // it is made durable.
  void set_log_syncs_fail(bool fail) { log_syncs_fail_->store(fail); }
  // Writes refused so far because the disk was full.
  [[nodiscard]] int refused_writes() const { return refused_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> full_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> syncs_fail_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<int>> failing_syncs_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> log_syncs_fail_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<int>> refused_ = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<rocksdb::Env> env_;
};

}  // namespace orvo_test
