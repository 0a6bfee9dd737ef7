// How the process's allocator treats large buffers.
#pragma once

#include <cstddef>

namespace orvo_platform {

// From this size up, an allocation is a mapping of its own.
inline constexpr std::size_t kLargeAllocationBytes = 1u << 20;

// Makes every allocation of kLargeAllocationBytes or more a mapping of its
// own, given back to the system as soon as it is freed. glibc would otherwise
// raise that bound once the first large buffer is freed (up to 32 MiB), and
// from then on keep the freed memory of large buffers (block replies of up to
// 32 MiB, the JSON documents read from them) resident in each thread's
// arena: a node pulling large blocks on many threads held several times its
// fetch budget that way. Call once, first thing in main. Does nothing where
// the C library is not glibc.
void map_large_allocations_alone();

}  // namespace orvo_platform
