#include "core/rocks_storage.hpp"

#include <rocksdb/db.h>
#include <rocksdb/options.h>
#include <rocksdb/write_batch.h>

#include <fmt/format.h>

#include <system_error>

namespace orvochain_core {

struct RocksStorage::Impl {
  std::unique_ptr<rocksdb::DB> db;
};

namespace {
rocksdb::Slice slice(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
}  // namespace

ChainResult<std::unique_ptr<RocksStorage>> RocksStorage::open(const std::filesystem::path& directory) {
  std::error_code ec;
  if (directory.has_parent_path()) std::filesystem::create_directories(directory.parent_path(), ec);
  if (ec) return std::unexpected(ChainError::database_error(fmt::format("{}: {}", directory.string(), ec.message())));

  rocksdb::Options options;
  options.create_if_missing = true;
  rocksdb::DB* raw = nullptr;
  const rocksdb::Status status = rocksdb::DB::Open(options, directory.string(), &raw);
  if (!status.ok()) return std::unexpected(ChainError::database_error(status.ToString()));
  auto impl = std::make_unique<Impl>();
  impl->db.reset(raw);
  return std::unique_ptr<RocksStorage>(new RocksStorage(std::move(impl)));
}

RocksStorage::RocksStorage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RocksStorage::~RocksStorage() {
  if (impl_ && impl_->db) (void)impl_->db->Close();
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
  const rocksdb::Status status = impl_->db->Write(options, &batch);
  if (!status.ok()) return std::unexpected(ChainError::database_error(status.ToString()));
  return {};
}

}  // namespace orvochain_core
