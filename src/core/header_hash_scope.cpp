/*
 * Keeps a per-thread depth of open no-hash scopes and marks, and two process-wide counters. Every
 * header hash calls count_header_hash, which counts it and, when the calling thread's depth is
 * above zero, counts it again as computed in a marked region.
 */
#include "core/header_hash_scope.hpp"

#include <atomic>
#include <utility>

namespace orvochain_core {

namespace {

// thread_local, so a mark on one thread never affects hashes computed on another.
thread_local int no_hash_depth = 0;
std::atomic<std::uint64_t> computed{0};
std::atomic<std::uint64_t> in_scope{0};

}  // namespace

NoHeaderHashScope::NoHeaderHashScope() { ++no_hash_depth; }
NoHeaderHashScope::~NoHeaderHashScope() { --no_hash_depth; }

NoHeaderHashMark::NoHeaderHashMark() noexcept { ++no_hash_depth; }
NoHeaderHashMark::NoHeaderHashMark(NoHeaderHashMark&& other) noexcept : marks_(std::exchange(other.marks_, false)) {}
NoHeaderHashMark& NoHeaderHashMark::operator=(NoHeaderHashMark&& other) noexcept {
  if (this != &other) {
    // Dropping this mark before taking over the other's keeps the depth balanced; the moved-from
    // side no longer counts.
    if (marks_) --no_hash_depth;
    marks_ = std::exchange(other.marks_, false);
  }
  return *this;
}
NoHeaderHashMark::~NoHeaderHashMark() {
  if (marks_) --no_hash_depth;
}

std::uint64_t header_hashes_computed() { return computed.load(std::memory_order_relaxed); }
std::uint64_t header_hashes_in_no_hash_scope() { return in_scope.load(std::memory_order_relaxed); }

void detail::count_header_hash() {
  computed.fetch_add(1, std::memory_order_relaxed);
  if (no_hash_depth > 0) in_scope.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace orvochain_core
