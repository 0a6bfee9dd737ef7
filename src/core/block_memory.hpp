// The memory a block record takes in this process.
#pragma once

#include <cstddef>

#include "core/block.hpp"

namespace orvochain_core {

// The record itself, its transactions and validator signatures, and every
// string and byte list they own, by their capacities as the allocator hands
// them out (core/memory_size.hpp). A block read from a peer's reply is held
// at this size until it is accepted; its text may have been far smaller (a
// transfer of 80 bytes of text takes about 320 here) or far larger.
[[nodiscard]] std::size_t block_memory_bytes(const Block& block);

}  // namespace orvochain_core
