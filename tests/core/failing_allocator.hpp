// Makes one future allocation of this test binary fail with std::bad_alloc, to
// show what code does when memory runs out at a chosen instant. The binary's
// operator new / delete are replaced (malloc and free underneath); unarmed they
// behave as usual.
#pragma once

namespace orvo_test {

// The next allocation through operator new (any thread) throws std::bad_alloc.
void fail_next_allocation();
// Disarms; true when the armed failure was still waiting (nothing allocated since).
bool cancel_allocation_failure();

}  // namespace orvo_test
