// Where header hashes must not be computed. The chain store's operations run
// under its lock, and a memory-hard header hash there (seconds for Scrypt)
// would make every other caller of the chain wait; blocks are checked on
// their own first (CheckedBlock, acceptance.hpp). The chain store's lock guard
// marks the thread that holds it (NoHeaderHashMark, chain.hpp), whoever took
// it and whatever runs under it; Blockchain also opens a NoHeaderHashScope
// around its operations that accept blocks, for callers that use it without
// that lock. A header hash computed on a marked thread is counted, so tests
// can show that none is.
#pragma once

#include <cstdint>

namespace orvochain_core {

// Marks the calling thread for its lifetime; scopes and marks nest.
class NoHeaderHashScope {
 public:
  NoHeaderHashScope();
  ~NoHeaderHashScope();
  NoHeaderHashScope(const NoHeaderHashScope&) = delete;
  NoHeaderHashScope& operator=(const NoHeaderHashScope&) = delete;
};

// The same mark, movable, for a lock guard to carry: it marks the thread that
// made it until the last mark moved from it is gone. A guard never leaves the
// thread that locked (its mutex must be unlocked there), and neither does this.
class NoHeaderHashMark {
 public:
  NoHeaderHashMark() noexcept;
  NoHeaderHashMark(NoHeaderHashMark&& other) noexcept;
  NoHeaderHashMark& operator=(NoHeaderHashMark&& other) noexcept;
  ~NoHeaderHashMark();

 private:
  bool marks_ = true;  // false once moved from
};

// Process-wide counts since start: every header hash, and those computed by a
// marked thread (0 in a sound build).
[[nodiscard]] std::uint64_t header_hashes_computed();
[[nodiscard]] std::uint64_t header_hashes_in_no_hash_scope();

namespace detail {
void count_header_hash();
}  // namespace detail

}  // namespace orvochain_core
