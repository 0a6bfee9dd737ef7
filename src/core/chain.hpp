// The chain store: accepted blocks in height order, the world state, the chain
// difficulty, the index of confirmed transactions, and the database that keeps
// blocks and state on disk.
//
// Database records (compact binary encoding): "block_<height>" the Block,
// "blockchain_height" the last height (8 bytes LE), "state_snapshot" the whole
// state. Every accepted block, or run of blocks (add_blocks), is written with
// the height of its last block and the snapshot after it in one synced, atomic
// batch, so a crash at any instant leaves a database that opens to the old or
// the new chain. The state keeps its encoding cached (state.hpp), so a block
// re-encodes only the accounts it changed.
//
// Thread safety: none of its own. The node shares one Blockchain as a
// SharedBlockchain and every access (mining, sync, RPC, window) holds that
// outer lock for the whole operation, so the inner tables need no locks.
// Lock order: node lock -> this lock; never held together with the consensus lock
// by the mining thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/acceptance.hpp"
#include "core/block.hpp"
#include "core/chain_index.hpp"
#include "core/chain_storage.hpp"
#include "core/error.hpp"
#include "core/genesis_check.hpp"
#include "core/header_hash_scope.hpp"
#include "core/state.hpp"
#include "core/transaction.hpp"
#include "platform/mutex.hpp"

namespace orvochain_core {

// The zero address: miner of a locally made genesis block and the genesis account.
inline constexpr std::string_view kGenesisAddress = "0x0000000000000000000000000000000000000000";
inline constexpr u128 kGenesisBalance = static_cast<u128>(1'000'000'000) * kUnitsPerOrvo;  // 10^27 units
inline constexpr std::uint64_t kChainDifficulty = 1;

inline constexpr std::string_view kHeightKey = "blockchain_height";
inline constexpr std::string_view kSnapshotKey = "state_snapshot";
[[nodiscard]] std::string block_key(std::uint64_t height);  // "block_<height>"

class Blockchain {
 public:
  // Opens the chain in the database directory (created when absent). A
  // database without "blockchain_height" gets a new local genesis block (zero
  // address, now, difficulty 1) and the genesis account. An existing chain is
  // loaded block by block; its state comes from "state_snapshot", or, only when
  // that record is absent, from replaying the blocks (genesis state, then
  // heights 1..h). A snapshot that is present but unreadable is an error naming
  // "state_snapshot". The transaction index is rebuilt from the loaded blocks.
  [[nodiscard]] static ChainResult<Blockchain> open(const std::filesystem::path& db_directory);
  [[nodiscard]] static ChainResult<Blockchain> open(std::unique_ptr<ChainStorage> storage);

  // Creates a chain on a peer's genesis block, one that passed
  // CheckedGenesis::check (genesis_check.hpp); a plain Block is checked first,
  // and one that fails gets InvalidBlock with nothing created on disk. A
  // database that already holds a chain is refused (DatabaseError) rather than
  // overwritten. The block is stored as received; its transactions are not
  // executed and no reward is credited.
  [[nodiscard]] static ChainResult<Blockchain> new_with_genesis(const std::filesystem::path& db_directory,
                                                                CheckedGenesis genesis);
  [[nodiscard]] static ChainResult<Blockchain> new_with_genesis(std::unique_ptr<ChainStorage> storage,
                                                                CheckedGenesis genesis);
  [[nodiscard]] static ChainResult<Blockchain> new_with_genesis(const std::filesystem::path& db_directory,
                                                                Block genesis);
  [[nodiscard]] static ChainResult<Blockchain> new_with_genesis(std::unique_ptr<ChainStorage> storage, Block genesis);
  // Whether the database directory holds a chain, that is a "blockchain_height"
  // record. An absent directory holds none and is not created; neither does a
  // store left without that record by a first start killed before its genesis
  // block was written. DatabaseError when the store cannot be opened or read.
  [[nodiscard]] static ChainResult<bool> holds_chain(const std::filesystem::path& db_directory);

  Blockchain(Blockchain&&) noexcept = default;
  Blockchain& operator=(Blockchain&&) noexcept = default;
  Blockchain(const Blockchain&) = delete;
  Blockchain& operator=(const Blockchain&) = delete;
  ~Blockchain();

  // Checks the block in full (see acceptance.hpp), executes its transactions,
  // writes the state root (before the reward) into its header, credits the
  // reward, and writes block + height + snapshot in one synced batch; only then
  // are the block, its index entries and the state changes kept in memory. On
  // any error the chain, the state and the index are exactly as before.
  // Computes no header hash: the costly checks come with the CheckedBlock,
  // built before the chain store's lock was taken.
  [[nodiscard]] ChainResult<void> add_block(CheckedBlock block);
  // The same for a block not checked yet: its checks, header hash included,
  // run here, under the caller's lock. For cheap blocks and tests; the node
  // checks blocks before it locks the chain.
  [[nodiscard]] ChainResult<void> add_block(Block block);

  // What add_blocks did: the first `accepted` blocks went in; `status` holds
  // why the next one did not (success when every block went in).
  struct RunResult {
    std::size_t accepted = 0;
    ChainResult<void> status;
  };
  // For a caller that logs lines of its own for each block of a run, in order
  // with the chain's lines: before_block(i) is called before the lines of
  // block i ("🔍 Comparing hashes:" ...), after_block(i) after its "💾
  // Persisted block" line. All of them come once the run's batch is written
  // (or has failed), under the caller's lock; for a refused block only
  // before_block and its lines. Either may be empty.
  struct RunLog {
    std::function<void(std::size_t)> before_block;
    std::function<void(std::size_t)> after_block;
  };
  // Accepts consecutive blocks as add_block would one after another, but
  // writes them, the height of the last and one snapshot of the state after
  // it in a single synced batch: the cost of the snapshot is paid per run. A
  // refused block ends the run; the blocks before it are written and kept. If
  // the write fails, no block of the run is kept and chain, state and index
  // are as before. Nothing of the run is visible in memory before its write
  // succeeds, and the caller holds the chain store's lock throughout. The
  // blocks after the first are checked as a run (CheckedBlock(block,
  // previous), check_run in acceptance.hpp), and a run checked up to a refused
  // block may end there.
  [[nodiscard]] RunResult add_blocks(std::vector<CheckedBlock> blocks, const RunLog& log = {});
  // The same for blocks not checked yet: their checks run here, under the
  // caller's lock, block by block and no further than the first refused one
  // (check_run, acceptance.hpp).
  [[nodiscard]] RunResult add_blocks(std::vector<Block> blocks);

  [[nodiscard]] Block get_latest_block() const { return blocks_.back(); }
  [[nodiscard]] const Block& latest_block() const { return blocks_.back(); }
  [[nodiscard]] std::optional<Block> get_block(std::uint64_t height) const;
  [[nodiscard]] std::optional<TransactionConfirmation> get_transaction_confirmation(std::string_view id) const;
  // The nonce under exactly this text, 0 without an account. Prints nothing.
  [[nodiscard]] std::uint64_t get_nonce(std::string_view address) const;
  // Normalises the text with Address::from_hex, then asks whether that account
  // has a code hash. Prints one "🔍 is_contract_address(...)" line.
  [[nodiscard]] bool is_contract_address(std::string_view address) const;

  // Puts the genesis account (zero address, 10^27 units) into the state,
  // replacing any account there.
  [[nodiscard]] ChainResult<void> initialize_genesis_state();

  // Writes the current state as "state_snapshot", synced. For callers that
  // change the state outside blocks (the RPC write methods): take a change
  // first, so that a failed write can be undone:
  //   auto change = chain.state().begin_change();
  //   ...change accounts / storage...
  //   if (auto r = chain.persist_state_now(); !r) return r;  // change rolls back
  //   change.commit();
  // or use apply_state_change below. persist_state_now also logs
  // "💾 Manually persisted state to database" on success.
  [[nodiscard]] ChainResult<void> persist_state();
  [[nodiscard]] ChainResult<void> persist_state_now();

  // Runs `change(State&) -> ChainResult<void>`, then persist_state_now. When the
  // change fails or the write fails, the state is put back and the error returned.
  template <class F>
  [[nodiscard]] ChainResult<void> apply_state_change(F&& change) {
    auto journal = state_.begin_change();
    if (ChainResult<void> r = std::forward<F>(change)(state_); !r) return r;
    if (ChainResult<void> r = persist_state_now(); !r) return r;
    journal.commit();
    return {};
  }

  // What one transaction does to a state (execution.hpp).
  [[nodiscard]] static ChainResult<void> execute_transaction(State& state, const Transaction& tx);

  // The state a chain of these blocks has: the genesis account, then for every
  // block from height 1 its transactions and its reward. (The genesis block's
  // own transactions and reward are never applied, neither live nor here.)
  [[nodiscard]] static ChainResult<State> replay_blocks(std::span<const Block> blocks);

  // Read access for the node, the RPC server and the window.
  [[nodiscard]] const std::vector<Block>& blocks() const { return blocks_; }
  [[nodiscard]] std::uint64_t block_count() const { return blocks_.size(); }
  [[nodiscard]] std::uint64_t height() const { return blocks_.size() - 1; }
  [[nodiscard]] std::uint64_t difficulty() const { return difficulty_; }
  [[nodiscard]] const TransactionIndex& transaction_index() const { return transaction_index_; }
  // The RPC write methods change accounts and storage directly through this.
  [[nodiscard]] State& state() { return state_; }
  [[nodiscard]] const State& state() const { return state_; }

 private:
  explicit Blockchain(std::unique_ptr<ChainStorage> storage);

  [[nodiscard]] ChainResult<void> load_existing(std::uint64_t height);
  [[nodiscard]] ChainResult<void> create_local_genesis();
  // new_with_genesis on a checked block.
  [[nodiscard]] static ChainResult<Blockchain> create_on_genesis(std::unique_ptr<ChainStorage> storage, Block genesis);
  // The blocks, the height of the last and the snapshot of the current state
  // in one synced batch.
  [[nodiscard]] ChainResult<void> write_block_records(std::span<const Block> blocks);
  [[nodiscard]] ChainResult<void> write_run_records(std::span<const CheckedBlock> blocks);
  [[nodiscard]] ChainResult<void> write_with_height_and_state(std::vector<StoragePut> puts, std::uint64_t height);
  [[nodiscard]] RunResult add_run(std::span<CheckedBlock> blocks, const RunLog& log);
  // Executes the block's transactions, writes the state root into its header
  // and credits the reward; the caller undoes the writes on failure.
  [[nodiscard]] ChainResult<void> apply_block(Block& block);
  // After the durable write: commits the state change and moves the staged
  // index entries and the blocks in. Allocates nothing (room is made before).
  void keep_accepted(std::span<CheckedBlock> blocks, TransactionIndex& staged, StateChange& change) noexcept;

  std::vector<Block> blocks_;  // index i holds height i; never empty once built
  State state_;
  std::unique_ptr<ChainStorage> storage_;
  std::uint64_t difficulty_ = kChainDifficulty;
  TransactionIndex transaction_index_;
};

}  // namespace orvochain_core

// The chain store's lock marks the thread that holds it: a header hash computed
// there, by whatever code runs under the lock, counts as one computed under it
// (header_hash_scope.hpp).
template <>
struct orvo_platform::GuardMark<orvochain_core::Blockchain> {
  using type = orvochain_core::NoHeaderHashMark;
};

namespace orvochain_core {

// The node's handle: every chain access goes through this lock.
using SharedBlockchain = std::shared_ptr<orvo_platform::Mutex<Blockchain>>;

}  // namespace orvochain_core
