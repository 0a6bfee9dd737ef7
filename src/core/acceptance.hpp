// The checks a block must pass before its transactions run. Every block is
// checked in full, whoever sent it, and the cheap checks run before the costly
// ones, so a forged block is refused before any memory-hard hash is computed:
//
//   1. previous hash equals the latest block's hash (its lines are noted)
//   2. height is the latest height + 1
//   3. header difficulty is at least the chain difficulty
//   4. hash_algorithm is the variant for the height
//   5. the claimed hash is 64 hex digits with at least `difficulty` leading zero bits
//   6. the miner is a canonical address
//   7. the merkle root matches the transactions
//   8. each transaction: id equals its recomputed id, appears once in the block
//      and in no earlier block, and its addresses are canonical
//   9. each transaction's signature recovers its sender
//  10. the recomputed header hash equals the claimed hash
//
// The first failing check decides the error. None of them touches the state.
//
// The costly checks depend on the block alone (merkle root, transaction ids,
// signatures, header hash), so CheckedBlock runs them once, before the chain
// store's lock is taken; check_block then reads their verdicts in the order
// above, under the lock, so the error is the same as if all ran there. A
// verdict stays true whatever blocks the chain gains meanwhile. Ids and
// signatures of a block with a few transactions or more are computed on all
// cores (platform/parallel_for.hpp).
//
// A run of blocks to be added one after another is checked block by block,
// and no further than its first refused block: a block after the first is
// checked only once it links to the block before it in the run (checks 1 and
// 2 against that block), so a block that does not costs no header hash; its
// link to the chain as it is then is checked under the lock as for any block.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/block.hpp"
#include "core/chain_index.hpp"
#include "core/error.hpp"
#include "core/log_line.hpp"

namespace orvochain_core {

class Blockchain;

// A block with the verdicts of its checks that depend on the block alone.
// Thread safety: a plain value; build it on any thread, without locks held.
class CheckedBlock {
 public:
  // Runs the checks (the costly part of acceptance: signatures, and a
  // memory-hard header hash for the Scrypt and Argon2 variants). The header
  // hash is computed only when no cheaper check of the block alone refuses it.
  // Throws std::bad_alloc when memory runs out.
  explicit CheckedBlock(Block block);
  // The block after `previous` in a run. When it does not link to `previous`
  // (previous hash, height) nothing else is checked: acceptance, which finds
  // `previous` as the latest block, refuses it with that link's error.
  // Throws std::bad_alloc when memory runs out.
  CheckedBlock(Block block, const BlockHeader& previous);

  [[nodiscard]] const Block& block() const { return block_; }
  // True when a check of the block alone refuses it, whatever the chain holds.
  [[nodiscard]] bool refused_alone() const { return refused_alone_; }
  // True when it is refused alone or does not link to the block before it in
  // its run: the run is checked no further.
  [[nodiscard]] bool refused() const { return refused_alone_ || !run_link_; }
  // That link's verdict (success for a block not checked as part of a run).
  [[nodiscard]] const ChainResult<void>& run_link() const { return run_link_; }

  struct TransactionVerdict {
    bool id_matches = false;
    ChainResult<void> signature;
  };
  [[nodiscard]] bool merkle_root_matches() const { return merkle_root_matches_; }
  [[nodiscard]] const std::vector<TransactionVerdict>& transaction_verdicts() const { return transactions_; }
  // Nullopt when not computed: a check before it already refuses the block.
  [[nodiscard]] const std::optional<ChainResult<void>>& header_hash_verdict() const { return header_hash_; }

 private:
  friend class Blockchain;  // writes the state root into the accepted block

  Block block_;
  bool merkle_root_matches_ = false;
  std::vector<TransactionVerdict> transactions_;
  std::optional<ChainResult<void>> header_hash_;
  bool refused_alone_ = false;
  // The link to the block before it in its run, when it was checked as one:
  // an error means nothing else was checked.
  ChainResult<void> run_link_;
};

// `confirmed` holds the transactions already in the chain; `staged`, when
// given, those of blocks accepted before this one in the same run, which are
// refused as replays in the same way. The lines of the link check ("🔍
// Comparing hashes:" and, on a mismatch, "❌ HASH MISMATCH!" with its details)
// are added to `lines` for the caller to write. Computes no header hash.
[[nodiscard]] ChainResult<void> check_block(const CheckedBlock& block, const BlockHeader& latest,
                                            std::uint64_t chain_difficulty, const TransactionIndex& confirmed,
                                            const TransactionIndex* staged, std::vector<LogLine>& lines);

// The same for a block not checked yet: the checks of the block alone run
// here (on a copy), and the link lines are written at once.
[[nodiscard]] ChainResult<void> check_block(const Block& block, const BlockHeader& latest,
                                            std::uint64_t chain_difficulty, const TransactionIndex& confirmed,
                                            const TransactionIndex* staged = nullptr);

// Checks a run of blocks to be added one after another: the first on its own,
// each next one against the block before it (CheckedBlock(block, previous)),
// and no further than the first refused one, which ends the result: the
// blocks after it are neither checked nor returned. Both the chain store and
// pull-sync check their runs with it. Throws std::bad_alloc when memory runs
// out; the caller says what that fails.
[[nodiscard]] std::vector<CheckedBlock> check_run(std::vector<Block> blocks);

// True when the text is "0x" followed by 40 lowercase hex digits.
[[nodiscard]] bool is_canonical_address(std::string_view text);

}  // namespace orvochain_core
