// The memory that values take in this process, as the allocator hands it out:
// for callers that bound what untrusted input may become once it is read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvochain_core {

// What one allocation of `n` bytes takes: glibc's malloc on a 64-bit system
// adds an 8-byte header, rounds to 16 bytes and hands out 32 at least.
[[nodiscard]] constexpr std::size_t heap_bytes(std::size_t n) {
  if (n == 0) return 0;
  const std::size_t chunk = (n + 8 + 15) & ~std::size_t{15};
  return chunk < 32 ? 32 : chunk;
}

// The buffer of a string beyond the object itself (none while its text fits
// the object: up to 15 bytes in libstdc++).
[[nodiscard]] inline std::size_t heap_bytes_of(const std::string& s) {
  return s.capacity() > 15 ? heap_bytes(s.capacity() + 1) : 0;
}

// The storage of a vector beyond the object itself, by its capacity.
template <class T>
[[nodiscard]] std::size_t heap_bytes_of(const std::vector<T>& v) {
  return heap_bytes(v.capacity() * sizeof(T));
}

}  // namespace orvochain_core
