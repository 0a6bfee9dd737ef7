// The bytes the process's allocator holds for the program right now: the
// sanitizers' own count under ASan or TSan (the bytes asked for), glibc's
// otherwise (its chunks, headers and rounding included). Process-wide: read it
// only around work done on one thread while no other thread allocates.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace orvo_test {

inline std::size_t allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace orvo_test
