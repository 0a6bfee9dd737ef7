/*
 * Estimates a block's memory in this process: the Block object plus the heap storage owned by its
 * header strings, validator signatures and transactions, each counted through heap_bytes_of.
 */
#include "core/block_memory.hpp"

#include "core/memory_size.hpp"

namespace orvochain_core {
namespace {

std::size_t signature_heap_bytes(const Signature& s) { return heap_bytes_of(s.r) + heap_bytes_of(s.s); }

std::size_t transaction_heap_bytes(const Transaction& tx) {
  std::size_t n = heap_bytes_of(tx.id) + heap_bytes_of(tx.from) + heap_bytes_of(tx.data);
  // Optional members add heap bytes only when present.
  if (tx.to) n += heap_bytes_of(*tx.to);
  if (tx.signature) n += signature_heap_bytes(*tx.signature);
  return n;
}

std::size_t header_heap_bytes(const BlockHeader& h) {
  std::size_t n = heap_bytes_of(h.previous_hash) + heap_bytes_of(h.merkle_root) + heap_bytes_of(h.miner) +
                  heap_bytes_of(h.hash) + heap_bytes_of(h.state_root) + heap_bytes_of(h.validator_signatures);
  for (const auto& vs : h.validator_signatures) {
    n += heap_bytes_of(vs.validator_address) + signature_heap_bytes(vs.signature);
  }
  return n;
}

}  // namespace

std::size_t block_memory_bytes(const Block& block) {
  // sizeof(Block) already counts the header inline, so header_heap_bytes adds only what the
  // header's strings and signature list own.
  std::size_t n = sizeof(Block) + header_heap_bytes(block.header) + heap_bytes_of(block.transactions);
  for (const auto& tx : block.transactions) n += transaction_heap_bytes(tx);
  return n;
}

}  // namespace orvochain_core
