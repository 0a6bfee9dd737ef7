/*
 * Replaces the test binary's global operator new and delete with malloc and free, and lets a test
 * arm one allocation to fail with std::bad_alloc. Three atomic switches are checked on each
 * allocation, in order: fail the next allocation, fail the first one after a predicate turns true,
 * or the same with the allocation size passed to the predicate. Each switch is cleared by the
 * allocation that takes it, so only one allocation fails per arming. The nothrow forms turn the
 * failure into nullptr.
 */
#include "failing_allocator.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> fail_next{false};
std::atomic<bool (*)()> fail_when{nullptr};
std::atomic<bool (*)(std::size_t)> fail_when_sized{nullptr};

// The armed condition held and this allocation took the failure (one only).
bool takes_failure_when_ready(std::size_t size) {
  // The compare-exchange to nullptr lets only one of several threads that saw ready() true take
  // the failure; a thread that loses falls through to the sized switch.
  if (bool (*ready)() = fail_when.load(std::memory_order_acquire);
      ready != nullptr && ready() && fail_when.compare_exchange_strong(ready, nullptr)) {
    return true;
  }
  bool (*ready_sized)(std::size_t) = fail_when_sized.load(std::memory_order_acquire);
  return ready_sized != nullptr && ready_sized(size) && fail_when_sized.compare_exchange_strong(ready_sized, nullptr);
}

void* allocate(std::size_t size) {
  // The exchange both reads and clears the flag, so of concurrent allocations exactly one sees
  // true.
  if (fail_next.exchange(false, std::memory_order_relaxed)) throw std::bad_alloc();
  if (takes_failure_when_ready(size)) throw std::bad_alloc();
  // operator new must return a distinct non-null pointer for size 0, while malloc(0) may return
  // null, which would read as a failure.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* allocate_nothrow(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

namespace orvo_test {

void fail_next_allocation() { fail_next.store(true, std::memory_order_relaxed); }
// The release store pairs with the acquire load in takes_failure_when_ready, so whatever was
// written before arming is visible to the thread that calls the predicate.
void fail_allocation_once(bool (*ready)()) { fail_when.store(ready, std::memory_order_release); }
void fail_allocation_once(bool (*ready)(std::size_t)) { fail_when_sized.store(ready, std::memory_order_release); }
bool cancel_allocation_failure() {
  // All three exchanges run before the || is evaluated, so every switch is cleared even when an
  // earlier one was armed.
  const bool next_waiting = fail_next.exchange(false, std::memory_order_relaxed);
  const bool when_waiting = fail_when.exchange(nullptr, std::memory_order_acq_rel) != nullptr;
  const bool sized_waiting = fail_when_sized.exchange(nullptr, std::memory_order_acq_rel) != nullptr;
  return next_waiting || when_waiting || sized_waiting;
}

}  // namespace orvo_test

// Every plain form is replaced so that each block is freed by the family that
// allocated it (the sanitizers check that pairing).
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// Sized forms ignore the size; every form frees with free to match the malloc in allocate.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
