// Makes one future allocation of this test binary fail with std::bad_alloc, to
// show what code does when memory runs out at a chosen instant. The binary's
// operator new / delete are replaced (malloc and free underneath); unarmed they
// behave as usual.
#pragma once

#include <cstddef>

namespace orvo_test {

// The next allocation through operator new (any thread) throws std::bad_alloc.
void fail_next_allocation();
// The first allocation (any thread) made once `ready()` returns true throws
// std::bad_alloc: for an instant that only the code under test reaches, such
// as a header hash begun (core/header_hash_scope.hpp). `ready` is called on
// every allocation while armed, on the allocating thread: it must not
// allocate, and must be safe on any thread (an atomic read, say).
void fail_allocation_once(bool (*ready)());
// The same, with the allocation's size given to `ready`: for one allocation
// among many on the same path (the copy of a buffer of a known size, say).
void fail_allocation_once(bool (*ready)(std::size_t size));
// Disarms; true when an armed failure was still waiting (nothing failed since).
bool cancel_allocation_failure();

}  // namespace orvo_test
