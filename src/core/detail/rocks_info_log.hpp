// RocksDB's info log, sent to our log instead of the LOG files RocksDB would
// write beside the store. RocksDB's own file logger checks an assertion when a
// write to its LOG file fails, so on a full disk it ended the process before
// the store could report "No space left on device"; this one writes no file.
#pragma once

#include <rocksdb/env.h>

#include <memory>

namespace orvochain_core::detail {

// Warnings and errors go to the chain store's log target at debug level: they
// explain a failure that the store already reports as an error, and RocksDB
// logs errors during healthy operation too (a missing folder when it creates
// a store). Everything below a warning is dropped unformatted. Safe to call
// from RocksDB's background threads; never throws.
[[nodiscard]] std::shared_ptr<rocksdb::Logger> make_rocks_info_log();

}  // namespace orvochain_core::detail
