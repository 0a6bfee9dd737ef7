#include "core/chain.hpp"

#include <algorithm>
#include <new>

#include "core/acceptance.hpp"
#include "core/encoding.hpp"
#include "core/execution.hpp"
#include "core/header_hash_scope.hpp"
#include "core/reward.hpp"
#include "core/rocks_storage.hpp"
#include "core/snapshot_codec.hpp"
#include "crypto/address.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"

namespace orvochain_core {

using orvo_platform::log_text_unquoted;

namespace {

constexpr std::string_view kTarget = "orvochain_core::chain";

// A record that does not decode carries the decoder's message; only the
// snapshot's names its key, so that its damage is told apart from a block's.
ChainError decode_failure(const DecodeError& e) { return ChainError::serialization_error(e.message); }

ChainError snapshot_decode_failure(const DecodeError& e) {
  return ChainError::serialization_error(fmt::format("{}: {}", kSnapshotKey, e.message));
}

}  // namespace

std::string block_key(std::uint64_t height) { return fmt::format("block_{}", height); }

Blockchain::Blockchain(std::unique_ptr<ChainStorage> storage) : storage_(std::move(storage)) {}

Blockchain::~Blockchain() = default;

// ---- opening -------------------------------------------------------------

ChainResult<Blockchain> Blockchain::open(const std::filesystem::path& db_directory) {
  auto storage = RocksStorage::open(db_directory);
  if (!storage) return std::unexpected(storage.error());
  return open(std::unique_ptr<ChainStorage>(std::move(*storage)));
}

ChainResult<Blockchain> Blockchain::open(std::unique_ptr<ChainStorage> storage) {
  Blockchain chain(std::move(storage));
  auto height_record = chain.storage_->get(kHeightKey);
  if (!height_record) {
    orvo_log::error(kTarget, "❌ Failed to read blockchain_height from database: {}", height_record.error().detail());
    return std::unexpected(height_record.error());
  }
  if (!*height_record) {
    orvo_log::info(kTarget, "📭 No blockchain_height found in database");
    if (auto r = chain.create_local_genesis(); !r) return std::unexpected(r.error());
    return chain;
  }
  auto height = decode_height(**height_record);
  if (!height) return std::unexpected(decode_failure(height.error()));
  if (auto r = chain.load_existing(*height); !r) return std::unexpected(r.error());
  return chain;
}

ChainResult<bool> Blockchain::holds_chain(const std::filesystem::path& db_directory) {
  std::error_code ec;
  if (!std::filesystem::exists(db_directory, ec)) {
    if (ec) return std::unexpected(ChainError::database_error(fmt::format("{}: {}", db_directory.string(), ec.message())));
    return false;
  }
  auto storage = RocksStorage::open(db_directory);
  if (!storage) return std::unexpected(storage.error());
  auto record = (*storage)->get(kHeightKey);
  if (!record) return std::unexpected(record.error());
  return record->has_value();
}

ChainResult<void> Blockchain::load_existing(std::uint64_t height) {
  orvo_log::info(kTarget, "📖 Loading blockchain from database, height: {}", height);
  std::vector<Block> loaded;
  // A corrupt height must not make us reserve absurd amounts; the list grows as blocks are read.
  loaded.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(height, 1u << 16) + 1));
  for (std::uint64_t i = 0;; ++i) {
    const std::string key = block_key(i);
    auto record = storage_->get(key);
    if (!record) return std::unexpected(record.error());
    if (!*record) return std::unexpected(ChainError::database_error(fmt::format("Block {} not found", i)));
    auto block = decode_block(**record);
    if (!block) return std::unexpected(decode_failure(block.error()));
    loaded.push_back(std::move(*block));
    if (i % 100 == 0 || i == height) orvo_log::info(kTarget, "📖 Loaded block {}/{}", i, height);
    if (i == height) break;
  }
  blocks_ = std::move(loaded);
  orvo_log::info(kTarget, "✅ Successfully loaded {} blocks from database", blocks_.size());
  orvo_log::info(kTarget, "✅ Loaded existing blockchain with {} blocks", blocks_.size());

  // Only an absent snapshot leads to the rebuild: a present one that cannot be
  // read or decoded is damage the operator must see, not something to paper over.
  auto snapshot_record = storage_->get(kSnapshotKey);
  if (!snapshot_record) {
    orvo_log::error(kTarget, "❌ Failed to read state snapshot from database: {}", snapshot_record.error().detail());
    return std::unexpected(snapshot_record.error());
  }
  if (*snapshot_record) {
    auto snapshot = decode_state_snapshot(**snapshot_record);
    if (!snapshot) return std::unexpected(snapshot_decode_failure(snapshot.error()));
    state_.restore(*snapshot);
    orvo_log::info(kTarget, "✅ Loaded state snapshot from database");
  } else {
    orvo_log::info(kTarget, "📭 No state snapshot found in database");
    orvo_log::info(kTarget, "🔄 Rebuilding state from blockchain...");
    auto rebuilt = replay_blocks(blocks_);
    if (!rebuilt) return std::unexpected(rebuilt.error());
    state_ = std::move(*rebuilt);
    orvo_log::info(kTarget, "✅ State rebuilt successfully");
  }

  // Confirmations and replay protection must survive a restart. The genesis
  // block's transactions never execute, so they are not confirmed.
  transaction_index_.clear();
  for (std::size_t i = 1; i < blocks_.size(); ++i) index_block_transactions(transaction_index_, blocks_[i]);
  return {};
}

ChainResult<void> Blockchain::create_local_genesis() {
  orvo_log::info(kTarget, "📦 No existing blockchain found, creating genesis block");
  Block genesis;
  genesis.header.height = 0;
  genesis.header.previous_hash = std::string(kZeroHash);
  genesis.header.merkle_root = std::string(kZeroHash);
  genesis.header.timestamp = UtcTime::now();
  genesis.header.difficulty = kChainDifficulty;
  genesis.header.nonce = 0;
  genesis.header.hash_algorithm = orvochain_crypto::HashAlgorithm::Sha256;
  genesis.header.miner = std::string(kGenesisAddress);
  genesis.header.state_root = std::string(kZeroHash);
  auto hash = Block::calculate_header_hash(genesis.header);
  if (!hash) return std::unexpected(ChainError(hash.error()));
  genesis.header.hash = std::move(*hash);

  if (auto r = initialize_genesis_state(); !r) return r;
  if (auto r = write_block_records(std::span<const Block>(&genesis, 1)); !r) return r;
  blocks_.push_back(std::move(genesis));
  orvo_log::info(kTarget, "💾 Persisted block 0 to database (height: 0)");
  return {};
}

ChainResult<Blockchain> Blockchain::new_with_genesis(const std::filesystem::path& db_directory, Block genesis) {
  auto checked = CheckedGenesis::check(GenesisCandidate(std::move(genesis)));
  if (!checked) return std::unexpected(checked.error());
  return new_with_genesis(db_directory, std::move(*checked));
}

ChainResult<Blockchain> Blockchain::new_with_genesis(std::unique_ptr<ChainStorage> storage, Block genesis) {
  auto checked = CheckedGenesis::check(GenesisCandidate(std::move(genesis)));
  if (!checked) return std::unexpected(checked.error());
  return new_with_genesis(std::move(storage), std::move(*checked));
}

// The block is checked before the database is opened, which creates its directory.
ChainResult<Blockchain> Blockchain::new_with_genesis(const std::filesystem::path& db_directory,
                                                     CheckedGenesis genesis) {
  auto storage = RocksStorage::open(db_directory);
  if (!storage) return std::unexpected(storage.error());
  return create_on_genesis(std::unique_ptr<ChainStorage>(std::move(*storage)), std::move(genesis).take_block());
}

ChainResult<Blockchain> Blockchain::new_with_genesis(std::unique_ptr<ChainStorage> storage, CheckedGenesis genesis) {
  return create_on_genesis(std::move(storage), std::move(genesis).take_block());
}

ChainResult<Blockchain> Blockchain::create_on_genesis(std::unique_ptr<ChainStorage> storage, Block genesis) {
  Blockchain chain(std::move(storage));
  // Writing block 0 and height 0 over an existing chain would orphan its later blocks.
  auto existing = chain.storage_->get(kHeightKey);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return std::unexpected(ChainError::database_error("Database already holds a blockchain"));

  if (auto r = chain.initialize_genesis_state(); !r) return std::unexpected(r.error());
  if (auto r = chain.write_block_records(std::span<const Block>(&genesis, 1)); !r) return std::unexpected(r.error());
  // Stored as received: its transactions are not executed, so not confirmed either.
  chain.blocks_.push_back(std::move(genesis));
  orvo_log::info(kTarget, "💾 Persisted block 0 to database (height: 0)");
  orvo_log::info(kTarget, "✅ Created blockchain with provided genesis block");
  return chain;
}

ChainResult<void> Blockchain::initialize_genesis_state() {
  auto address = orvochain_crypto::Address::from_hex(kGenesisAddress);
  if (!address) {
    return std::unexpected(
        ChainError::invalid_block(fmt::format("Invalid genesis address: {}", address.error().message())));
  }
  state_.set_account(address->text(), Account{.balance = kGenesisBalance, .nonce = 0});
  return {};
}

ChainResult<State> Blockchain::replay_blocks(std::span<const Block> blocks) {
  State state;
  state.set_account(kGenesisAddress, Account{.balance = kGenesisBalance, .nonce = 0});
  const std::size_t last = blocks.empty() ? 0 : blocks.size() - 1;
  if (!blocks.empty()) orvo_log::info(kTarget, "🔄 Rebuilt state for block 0/{}", last);
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    const Block& block = blocks[i];
    for (const auto& tx : block.transactions) {
      if (auto r = execute_transaction(state, tx); !r) {
        orvo_log::error(kTarget, "❌ Replaying block {} failed at transaction {}", block.header.height, tx.id);
        return std::unexpected(r.error());
      }
    }
    if (auto r = credit_block_reward(state, block.header.miner, block.header.height); !r) {
      return std::unexpected(r.error());
    }
    if (i % 100 == 0 || i == last) orvo_log::info(kTarget, "🔄 Rebuilt state for block {}/{}", i, last);
  }
  return state;
}

// ---- persistence ---------------------------------------------------------

ChainResult<void> Blockchain::write_block_records(std::span<const Block> blocks) {
  std::vector<StoragePut> puts;
  puts.reserve(blocks.size() + 2);
  for (const auto& block : blocks) puts.push_back({block_key(block.header.height), encode_block(block)});
  return write_with_height_and_state(std::move(puts), blocks.back().header.height);
}

ChainResult<void> Blockchain::write_run_records(std::span<const CheckedBlock> blocks) {
  std::vector<StoragePut> puts;
  puts.reserve(blocks.size() + 2);
  for (const auto& checked : blocks) {
    puts.push_back({block_key(checked.block().header.height), encode_block(checked.block())});
  }
  return write_with_height_and_state(std::move(puts), blocks.back().block().header.height);
}

ChainResult<void> Blockchain::write_with_height_and_state(std::vector<StoragePut> puts, std::uint64_t height) {
  puts.push_back({std::string(kHeightKey), encode_height(height)});
  puts.push_back({std::string(kSnapshotKey), encode_state_snapshot(state_)});
  return storage_->write_synced(puts);
}

ChainResult<void> Blockchain::persist_state() {
  StoragePut put{std::string(kSnapshotKey), encode_state_snapshot(state_)};
  return storage_->write_synced(std::span<const StoragePut>(&put, 1));
}

ChainResult<void> Blockchain::persist_state_now() {
  if (auto r = persist_state(); !r) return r;
  orvo_log::info(kTarget, "💾 Manually persisted state to database");
  return {};
}

// ---- acceptance ----------------------------------------------------------

ChainResult<void> Blockchain::execute_transaction(State& state, const Transaction& tx) {
  return orvochain_core::execute_transaction(state, tx);
}

ChainResult<void> Blockchain::add_block(CheckedBlock block) {
  return add_run(std::span<CheckedBlock>(&block, 1), RunLog{}).status;
}

// The two overloads below check blocks here, under the caller's lock: their
// header hashes count as computed under it.
ChainResult<void> Blockchain::add_block(Block block) {
  const NoHeaderHashScope no_header_hashes;
  try {
    return add_block(CheckedBlock(std::move(block)));
  } catch (const std::bad_alloc&) {
    return std::unexpected(ChainError::state_error("Out of memory while accepting block"));
  }
}

Blockchain::RunResult Blockchain::add_blocks(std::vector<CheckedBlock> blocks, const RunLog& log) {
  return add_run(blocks, log);
}

Blockchain::RunResult Blockchain::add_blocks(std::vector<Block> blocks) {
  const NoHeaderHashScope no_header_hashes;
  std::vector<CheckedBlock> checked;
  try {
    checked = check_run(std::move(blocks));
  } catch (const std::bad_alloc&) {
    return {0, std::unexpected(ChainError::state_error("Out of memory while accepting block"))};
  }
  return add_run(checked, RunLog{});
}

namespace {

// Room for `more` entries without a rehash: grows geometrically, and never
// calls reserve when there is room already (that would shrink the buckets and
// rehash the whole index on every block).
void reserve_index_room(TransactionIndex& index, std::size_t more) {
  const std::size_t needed = index.size() + more;
  if (static_cast<double>(needed) <= static_cast<double>(index.bucket_count()) * index.max_load_factor()) return;
  index.reserve(std::max(needed, 2 * index.size()));
}

// Writes the lines of a run's blocks per block, in order: the caller's
// before_block, the block's check lines, its "💾 Persisted" line when it was
// kept (`persisted` blocks from the start), the caller's after_block. The
// blocks are on disk by now (or the write failed); a line that cannot be
// formatted for want of memory must not turn that into another outcome.
void log_run(std::span<const std::vector<LogLine>> lines, std::span<const Block> persisted,
             const Blockchain::RunLog& log) noexcept {
  try {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (log.before_block) log.before_block(i);
      write_lines(kTarget, lines[i]);
      if (i < persisted.size()) {
        orvo_log::info(kTarget, "💾 Persisted block {} to database (height: {})", persisted[i].header.height,
                       persisted[i].header.height);
        if (log.after_block) log.after_block(i);
      }
    }
  } catch (...) {
  }
}

void log_write_failure(std::uint64_t first, std::uint64_t last, const ChainError& e) {
  if (first == last) {
    orvo_log::error(kTarget, "❌ Failed to persist block {}: {}", first, e.message());
  } else {
    orvo_log::error(kTarget, "❌ Failed to persist blocks {} to {}: {}", first, last, e.message());
  }
}

}  // namespace

ChainResult<void> Blockchain::apply_block(Block& block) {
  for (const auto& tx : block.transactions) {
    if (auto r = orvochain_core::execute_transaction(state_, tx); !r) return r;
  }
  // The root is taken before the reward, so it does not include it.
  block.header.state_root = state_.state_root();
  return credit_block_reward(state_, block.header.miner, block.header.height);
}

Blockchain::RunResult Blockchain::add_run(std::span<CheckedBlock> blocks, const RunLog& log) {
  if (blocks.empty()) return {};
  // Everything costly was checked before the lock: nothing here hashes a header.
  const NoHeaderHashScope no_header_hashes;
  try {
    // Stage: every state write from here on is journaled and undone unless the
    // database write below succeeds; the staged blocks and index entries stay
    // outside the chain until then.
    auto change = state_.begin_change();
    TransactionIndex staged;
    ChainResult<void> refusal;
    // The check lines of each examined block, written per block after the write.
    std::vector<std::vector<LogLine>> lines;
    lines.reserve(blocks.size());
    std::size_t n = 0;
    for (; n < blocks.size(); ++n) {
      CheckedBlock& checked = blocks[n];
      const BlockHeader& latest = n == 0 ? blocks_.back().header : blocks[n - 1].block_.header;
      lines.emplace_back();
      if (refusal = check_block(checked, latest, difficulty_, transaction_index_, &staged, lines.back()); !refusal) {
        break;
      }
      const std::size_t mark = change.mark();
      if (refusal = apply_block(checked.block_); !refusal) {
        change.rollback_to(mark);  // this block's own writes; the run before it stays staged
        break;
      }
      index_block_transactions(staged, checked.block_);
    }
    if (n == 0) {
      log_run(lines, {}, log);
      return {0, std::move(refusal)};
    }
    const auto run = blocks.first(n);
    // Everything the in-memory commit needs is allocated before the durable
    // write: once the blocks are on disk, keeping them in memory cannot fail.
    // The list grows geometrically; one more slot each time would move every block.
    if (blocks_.capacity() - blocks_.size() < n) {
      blocks_.reserve(std::max<std::size_t>({16, 2 * blocks_.capacity(), blocks_.size() + n}));
    }
    reserve_index_room(transaction_index_, staged.size());
    if (auto r = write_run_records(run); !r) {
      log_run(lines, {}, log);
      log_write_failure(run.front().block_.header.height, run.back().block_.header.height, r.error());
      return {0, std::move(r)};
    }
    keep_accepted(run, staged, change);
    log_run(lines, std::span<const Block>(blocks_).last(n), log);
    return {n, std::move(refusal)};
  } catch (const std::bad_alloc&) {
    // Only the steps before the durable write allocate; the open state change
    // has rolled back on the way out, so nothing was kept.
    return {0, std::unexpected(ChainError::state_error("Out of memory while accepting block"))};
  }
}

void Blockchain::keep_accepted(std::span<CheckedBlock> blocks, TransactionIndex& staged, StateChange& change) noexcept {
  change.commit();
  // Acceptance refused ids already indexed, so every node goes in; moving the
  // nodes over allocates nothing, and the room was reserved above.
  while (!staged.empty()) transaction_index_.insert(staged.extract(staged.begin()));
  for (auto& checked : blocks) blocks_.push_back(std::move(checked.block_));
}

// ---- queries -------------------------------------------------------------

std::optional<Block> Blockchain::get_block(std::uint64_t height) const {
  if (height >= blocks_.size()) return std::nullopt;
  return blocks_[height];
}

std::optional<TransactionConfirmation> Blockchain::get_transaction_confirmation(std::string_view id) const {
  auto it = transaction_index_.find(std::string(id));
  if (it == transaction_index_.end()) return std::nullopt;
  return confirmation_of(it->second, blocks_.size());
}

std::uint64_t Blockchain::get_nonce(std::string_view address) const {
  const auto& accounts = state_.accounts();
  auto it = accounts.find(address);
  return it == accounts.end() ? 0 : it->second.nonce;
}

bool Blockchain::is_contract_address(std::string_view address) const {
  auto normalised = orvochain_crypto::Address::from_hex(address);
  if (!normalised) {
    orvo_log::println("🔍 is_contract_address({}): invalid address format, returning false", log_text_unquoted(address));
    return false;
  }
  auto account = state_.get_account(normalised->text());
  if (!account) {
    orvo_log::println("🔍 is_contract_address({}): no account found, returning false", log_text_unquoted(address));
    return false;
  }
  const bool is_contract = account->code_hash.has_value();
  orvo_log::println("🔍 is_contract_address({}): account exists, code_hash={}, is_contract={}",
                    log_text_unquoted(address), code_hash_debug(account->code_hash), is_contract);
  return is_contract;
}

}  // namespace orvochain_core
