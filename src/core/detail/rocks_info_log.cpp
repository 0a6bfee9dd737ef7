#include "core/detail/rocks_info_log.hpp"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "platform/log.hpp"

namespace orvochain_core::detail {
namespace {

constexpr std::string_view kTarget = "orvochain_core::chain";
// Longer records are cut: RocksDB's warnings and errors are a line or two.
constexpr std::size_t kMaxRecordBytes = 1024;

class RocksInfoLog final : public rocksdb::Logger {
 public:
  RocksInfoLog() : rocksdb::Logger(rocksdb::InfoLogLevel::WARN_LEVEL) {}

  // The header is the options dump RocksDB writes at every open.
  void LogHeader(const char*, va_list) override {}
  void Logv(const char* format, va_list ap) override { Logv(rocksdb::InfoLogLevel::INFO_LEVEL, format, ap); }
  void Logv(const rocksdb::InfoLogLevel level, const char* format, va_list ap) override {
    if (level < rocksdb::InfoLogLevel::WARN_LEVEL || level == rocksdb::InfoLogLevel::HEADER_LEVEL) return;
    if (!orvo_log::enabled(orvo_log::Level::debug, kTarget)) return;
    // An exception must not reach RocksDB, which is not exception-safe; a lost
    // record is the lesser harm.
    try {
      std::array<char, kMaxRecordBytes> text{};
      const int written = std::vsnprintf(text.data(), text.size(), format, ap);
      if (written < 0) return;
      std::string_view record(text.data(), std::min<std::size_t>(static_cast<std::size_t>(written), text.size() - 1));
      while (!record.empty() && (record.back() == '\n' || record.back() == ' ')) record.remove_suffix(1);
      orvo_log::write(orvo_log::Level::debug, kTarget, record);
    } catch (...) {
    }
  }
};

}  // namespace

std::shared_ptr<rocksdb::Logger> make_rocks_info_log() { return std::make_shared<RocksInfoLog>(); }

}  // namespace orvochain_core::detail
