// Runs independent pieces of one job on every usable core: the calling thread
// and a process-wide set of worker threads, one per further core the process
// may run on (its CPU affinity, not the machine's core count).
//
// Thread safety: any thread may call parallel_for. One job at a time uses the
// workers; a call made while they are busy runs on its caller alone, so calls
// never wait for each other and never deadlock when nested.
#pragma once

#include <cstddef>
#include <functional>

namespace orvo_platform {

// Calls body(i) once for every i in [0, count), in no particular order, and
// returns when all calls have returned. Below `min_parallel` items, or on a
// single core, everything runs on the caller with no thread involved. The
// body must not throw.
void parallel_for(std::size_t count, std::size_t min_parallel, const std::function<void(std::size_t)>& body);

// Threads a job can use: the caller plus the workers (at least 1).
[[nodiscard]] std::size_t parallel_threads();

}  // namespace orvo_platform
