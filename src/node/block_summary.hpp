// Rebuilding a block from the flat summary keys of a peer's reply, for peers
// that answer orvo_getBlockByNumber with a summary instead of the full block.
// Only the top-level keys are read; the rebuilt block has no transactions,
// nonce 0, no validator signatures, 64 "0" as merkle and state root, and keeps
// the received hash. Callers word the failures in their own texts.
#pragma once

#include <expected>
#include <string>

#include "core/block.hpp"
#include "core/json.hpp"

namespace orvochain_fullnode_wallet::block_summary {

enum class SummaryFault {
  missing_height,     // absent, or not an integer of 0 or more
  missing_hash,       // absent or not text
  missing_previous_hash,
  missing_miner,
  invalid_miner,      // detail: the address error's message
  missing_timestamp,  // absent or not text
  invalid_timestamp,  // detail: the date parser's message
};

struct SummaryError {
  SummaryFault fault;
  std::string detail;
};

enum class SummaryAlgorithm {
  sha256,     // the genesis rebuild
  by_height,  // blocks: the variant the mining rules give the summary's height
};

// Keys are examined in the order height, hash, previous_hash, miner,
// (difficulty,) timestamp; the first failing one is reported. "difficulty" is
// used when it is an integer of 0 or more, else 1.
[[nodiscard]] std::expected<orvochain_core::Block, SummaryError> rebuild_block_from_summary(
    const orvochain_core::Json& result, SummaryAlgorithm algorithm);

}  // namespace orvochain_fullnode_wallet::block_summary
