#include "platform/memory_policy.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvo_platform {

void map_large_allocations_alone() {
#if defined(__GLIBC__)
  // A fixed threshold also fixes the trim threshold at its default, so freed
  // memory at the top of a heap goes back too.
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeAllocationBytes));
#endif
}

}  // namespace orvo_platform
