// Where header hashes must not be computed. The chain store's operations run
// under its lock, and a memory-hard header hash there (seconds for Scrypt)
// would make every other caller of the chain wait; blocks are checked on
// their own first (CheckedBlock, acceptance.hpp). Blockchain opens a
// NoHeaderHashScope around its operations that accept blocks, and so do the
// callers that add blocks while they hold the lock (pull-sync, mining); a
// header hash computed inside one is counted, so tests can show that none is.
#pragma once

#include <cstdint>

namespace orvochain_core {

// Marks the calling thread for its lifetime; scopes nest.
class NoHeaderHashScope {
 public:
  NoHeaderHashScope();
  ~NoHeaderHashScope();
  NoHeaderHashScope(const NoHeaderHashScope&) = delete;
  NoHeaderHashScope& operator=(const NoHeaderHashScope&) = delete;
};

// Process-wide counts since start: every header hash, and those computed by a
// thread inside a NoHeaderHashScope (0 in a sound build).
[[nodiscard]] std::uint64_t header_hashes_computed();
[[nodiscard]] std::uint64_t header_hashes_in_no_hash_scope();

namespace detail {
void count_header_hash();
}  // namespace detail

}  // namespace orvochain_core
