/*
 * Runs the node's mining threads. Each pass of run_pass takes a fee-ordered selection from the
 * pool, reads the chain's tip under a non-waiting attempt at the chain lock, builds the next
 * block, and searches its proof of work under the consensus lock. It then hands the block to
 * add_mined_block, which checks the block outside the chain lock and adds it inside that lock.
 * When a block cannot be used, find_unexecutable replays the selection on the live state and rolls
 * it back, to name the transactions to evict. mining_loop repeats passes, and the PassEnd value
 * decides whether a pause follows. MiningThreads owns the threads, and each thread has a run flag
 * and a done flag.
 */
#include "node/mining.hpp"

#include <exception>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>

#include "core/acceptance.hpp"
#include "core/time.hpp"
#include "crypto/address.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::mining {
namespace {

using orvochain_core::Block;
using orvochain_core::Transaction;

constexpr std::string_view kTarget = "orvochain_fullnode_wallet::blockchain_node";

// substr from position 0 never throws. A text shorter than 16 characters, such as a 10-character
// id, comes back whole.
std::string_view first16(std::string_view text) { return text.substr(0, 16); }

// The optional recipient in its debug form: None or Some(Address("0x...")).
std::string debug_recipient(const std::optional<std::string>& to) {
  if (!to) return "None";
  return fmt::format("Some({})", orvochain_crypto::Address::from(*to).debug());
}

// Dereferences run_flag, so every context needs a non-null flag.
bool keep_going(const MiningContext& c) { return c.run_flag->load(); }

// Sleeps up to `d`, waking early once the flag drops so a stop is prompt.
void pause(const MiningContext& c, std::chrono::milliseconds d) {
  // Sleeps in slices of at most 20 ms, so a stop is noticed within about 20 ms. A 1000 ms pause is
  // about 50 slices. A flag that is already false returns at once.
  const auto deadline = std::chrono::steady_clock::now() + d;
  while (keep_going(c)) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                              std::chrono::milliseconds(20)));
  }
}

void log_transactions(const char* prefix, const std::vector<Transaction>& txs) {
  // Numbering starts at 1, because the counter is pre-incremented.
  std::size_t n = 0;
  for (const auto& tx : txs) {
    orvo_log::info(kTarget, "{}{}: hash={}, from={}, to={}, amount={}", prefix, ++n, first16(tx.id), tx.from,
                   debug_recipient(tx.to), orvochain_core::to_decimal(tx.amount));
  }
}

// Drops what cannot go into any block, so one bad transaction cannot stall
// mining for good: without this, every block that selects it is refused.
void evict_unexecutable(const MiningContext& c, const std::vector<Transaction>& selected) {
  // An empty selection has nothing to evict, so the chain lock is never tried.
  if (selected.empty()) return;
  std::vector<Unexecutable> bad;
  {
    auto guard = c.chain->try_lock();
    if (!guard) return;  // the next refused block tries again
    // The guard dereferences twice to reach the Blockchain that find_unexecutable needs. The lock
    // is held only for the check, and the evictions below run after it is released.
    bad = find_unexecutable(**guard, selected);
  }
  for (const auto& b : bad) {
    orvo_log::warn(kTarget, "🧹 Evicting transaction {} from mempool: it cannot be executed ({})", b.id, b.reason);
    c.mempool->remove_transaction(b.id);
  }
}

// next_pass_now skips the after_pause, but the next run_pass still waits its pass_pause first.
// pause_then_next adds after_pause on top.
enum class PassEnd { next_pass_now, pause_then_next, stop };

PassEnd run_pass(const MiningContext& c) {
  // Checked before the pause, so a flag that is already down costs no sleep.
  if (!keep_going(c)) return PassEnd::stop;
  pause(c, c.timings.pass_pause);
  if (!keep_going(c)) {
    orvo_log::info(kTarget, "🛑 Mining stopped by flag");
    return PassEnd::stop;
  }
  orvo_log::info(kTarget, "✅ Sleep completed, attempting to acquire blockchain lock");

  // The selection is taken before the chain lock, so the block is built from this copy even if the
  // pool changes meanwhile.
  std::vector<Transaction> selected = c.mempool->get_pending_transactions(mempool::kBlockSizeBudget);
  orvo_log::info(kTarget, "📋 Retrieved {} transactions from mempool for mining", selected.size());
  log_transactions("  TX ", selected);

  // The height and tip hash are copied out so the chain lock can be released before the nonce
  // search, which never holds it.
  std::uint64_t height = 0;
  std::string previous_hash;
  {
    auto guard = c.chain->try_lock();
    if (!guard) {
      orvo_log::info(kTarget, "⚠️ Blockchain lock busy, skipping this iteration");
      // A busy store costs only the pass_pause of the next pass, and the selection is simply taken
      // again.
      return PassEnd::next_pass_now;
    }
    orvo_log::info(kTarget, "🔒 Blockchain lock acquired");
    height = (*guard)->height();
    const Block& latest = (*guard)->latest_block();
    previous_hash = latest.header.hash;
    orvo_log::info(kTarget, "🔍 Mining: height={}, prev_hash={}", height, previous_hash);
    orvo_log::info(kTarget, "🔍 Latest block height={}, hash={}", latest.header.height, latest.header.hash);
  }
  if (!keep_going(c)) {
    orvo_log::info(kTarget, "🛑 Mining stopped by flag before block creation");
    return PassEnd::stop;
  }

  auto merkle_root = Block::calculate_merkle_root(selected);
  if (!merkle_root) {
    // A pooled id that is not hex: no block can hold it.
    orvo_log::error(kTarget, "Failed to mine block: a selected transaction id is not a hex text - continuing mining");
    // The whole selection is checked, and only the transactions find_unexecutable names are
    // removed.
    evict_unexecutable(c, selected);
    return PassEnd::pause_then_next;
  }
  orvo_log::info(kTarget, "📝 Creating block {}: prev_hash={}, merkle_root={}", height + 1, first16(previous_hash),
                 first16(*merkle_root));

  Block block;
  // The block goes one above what height() returned. For example, 41 gives 42.
  block.header.height = height + 1;
  block.header.previous_hash = previous_hash;
  block.header.merkle_root = *merkle_root;
  block.header.timestamp = orvochain_core::UtcTime::now();
  block.header.difficulty = 1;
  block.header.nonce = 0;
  block.header.hash_algorithm = orvochain_crypto::HashAlgorithm::Sha256;
  block.header.miner = c.miner_address;
  // This is a copy. `selected` is kept so the pool can be cleared or pruned after the chain's
  // answer.
  block.transactions = selected;

  orvo_log::info(kTarget, "📝 Block {} created with:", block.header.height);
  orvo_log::info(kTarget, "   previous_hash: {}", block.header.previous_hash);
  orvo_log::info(kTarget, "   merkle_root: {}", block.header.merkle_root);
  orvo_log::info(kTarget, "   transactions: {} txs included in block", block.transactions.size());
  log_transactions("     Block TX ", block.transactions);

  // There are three results: an error fails this block only, false means the flag dropped during
  // the search, and true means the header now carries its hash.
  std::expected<bool, std::string> mined;
  try {
    // Unlike the chain lock, the consensus lock is waited for. It is held for the whole search.
    auto consensus = c.consensus->lock();
    mined = consensus->mine_block_while(block, *c.run_flag);
    if (mined && *mined) orvo_log::info(kTarget, "✅ Block mined with hash: {}", block.header.hash);
  } catch (const std::bad_alloc&) {
    // A memory-hard header hash that found no room fails this block only.
    mined = std::unexpected("Out of memory while mining");
  }
  if (!mined) {
    orvo_log::error(kTarget, "Failed to mine block: {} - continuing mining", mined.error());
    return PassEnd::pause_then_next;
  }
  if (!*mined) {
    orvo_log::info(kTarget, "🛑 Mining stopped by flag during the proof-of-work search");
    return PassEnd::stop;
  }
  orvo_log::info(kTarget, "✅ Block mined: height={}, hash={}", block.header.height, block.header.hash);
  orvo_log::info(kTarget, "✅ Block mined with previous_hash={}", block.header.previous_hash);

  // On lock_busy the mined block is dropped and its transactions stay pooled for the next pass.
  switch (add_mined_block(c, block, selected)) {
    case MinedBlockOutcome::added:
      break;
    case MinedBlockOutcome::failed:
      return PassEnd::pause_then_next;
    case MinedBlockOutcome::lock_busy:
      return PassEnd::next_pass_now;
  }
  orvo_log::info(kTarget, "📦 Block {} added to blockchain successfully with {} transactions", block.header.height,
                 block.transactions.size());
  std::size_t n = 0;
  for (const auto& tx : block.transactions) {
    orvo_log::info(kTarget, "  ✅ Block TX {} included: hash={}", ++n, first16(tx.id));
  }
  // This only logs. add_mined_block already removed these transactions while it still held the
  // chain lock.
  for (const auto& tx : selected) {
    orvo_log::info(kTarget, "  🧹 Removed TX from mempool: hash={}", first16(tx.id));
  }

  std::uint64_t height_after = 0;
  std::size_t tx_count = 0;
  {
    auto guard = c.chain->try_lock();
    // The block is already in the chain here. A busy lock only skips this log and the after_pause.
    if (!guard) {
      orvo_log::info(kTarget, "⚠️ Could not verify height - lock busy");
      return PassEnd::next_pass_now;
    }
    height_after = (*guard)->height();
    if (auto b = (*guard)->get_block(height_after)) tx_count = b->transactions.size();
  }
  orvo_log::info(kTarget, "🔍 Blockchain height after adding: {}", height_after);
  orvo_log::info(kTarget, "🔍 Added block contains {} transactions in blockchain", tx_count);
  return PassEnd::pause_then_next;
}

}  // namespace

MinedBlockOutcome add_mined_block(const MiningContext& c, const Block& block, const std::vector<Transaction>& selected) {
  // Checked before the chain store is locked: the header hash may be memory-hard.
  std::optional<orvochain_core::CheckedBlock> checked;
  try {
    // Constructing the CheckedBlock runs the block's own checks, and any std::exception refuses
    // it. Nothing is evicted, because the transactions were never judged.
    checked.emplace(block);
  } catch (const std::bad_alloc&) {
    // The block's transactions are not at fault: they stay pooled for the next pass.
    orvo_log::error(kTarget, "❌ Failed to add mined block: Out of memory while checking block - continuing mining");
    return MinedBlockOutcome::failed;
  } catch (const std::exception& e) {
    orvo_log::error(kTarget, "❌ Failed to add mined block: Failed to check block: {} - continuing mining", e.what());
    return MinedBlockOutcome::failed;
  }
  std::vector<Unexecutable> bad;
  {
    auto guard = c.chain->try_lock();
    if (!guard) {
      orvo_log::info(kTarget, "⚠️ Blockchain lock busy during add_block, skipping");
      return MinedBlockOutcome::lock_busy;
    }
    // No header hash from here on: the lock's guard marks this thread.
    orvo_log::info(kTarget, "🔍 Before add_block: blockchain height={}", (*guard)->height());
    orvo_log::info(kTarget, "🔍 Genesis block hash in chain: {}", (*guard)->blocks().front().header.hash);
    // add_block consumes the checked block. On refusal, find_unexecutable runs while this guard is
    // still held, because it needs that lock.
    if (auto added = (*guard)->add_block(std::move(*checked)); !added) {
      orvo_log::error(kTarget, "❌ Failed to add mined block: {} - continuing mining", added.error().message());
      bad = find_unexecutable(**guard, selected);
    } else {
      // Drop the accepted transactions before the chain guard goes, so no reader
      // ever sees a transaction both confirmed and still pending (the pool's lock
      // is a leaf, so taking it here keeps the lock order).
      for (const auto& tx : selected) c.mempool->remove_transaction(tx.id);
      return MinedBlockOutcome::added;
    }
  }
  // Evictions run after the chain guard is released, so the pool's lock is never taken inside it
  // on this path.
  for (const auto& b : bad) {
    orvo_log::warn(kTarget, "🧹 Evicting transaction {} from mempool: it cannot be executed ({})", b.id, b.reason);
    c.mempool->remove_transaction(b.id);
  }
  return MinedBlockOutcome::failed;
}

// Each transaction gets the reason of the first check it fails, and later checks are skipped for
// it. A transaction that fails an earlier check is never executed, so later ones do not see its
// effects. Otherwise execution changes the state in selection order. If two transfers draw on one
// balance and the first runs, the second is judged against what remains.
std::vector<Unexecutable> find_unexecutable(orvochain_core::Blockchain& chain, const std::vector<Transaction>& selected) {
  std::vector<Unexecutable> bad;
  std::unordered_set<std::string> seen;
  // Run the selection on the live state in order, then undo every change: a
  // transfer that only fails after an earlier one in the same block counts too.
  auto change = chain.state().begin_change(orvochain_core::State::Trace::untraced);
  for (const auto& tx : selected) {
    std::optional<std::string> reason;
    if (tx.calculate_hash() != tx.id) {
      reason = "its id does not match its contents";
    } else if (!seen.insert(tx.id).second) {
      reason = "it is repeated";
    } else if (chain.transaction_index().contains(tx.id)) {
      reason = "it is already confirmed";
    } else if (!orvochain_core::is_canonical_address(tx.from) ||
               (tx.to && !orvochain_core::is_canonical_address(*tx.to))) {
      reason = "an address is not canonical";
    } else if (auto sig = orvochain_core::verify_transaction_signature(tx); !sig) {
      reason = sig.error().message();
    } else if (auto run = orvochain_core::Blockchain::execute_transaction(chain.state(), tx); !run) {
      reason = run.error().message();
    }
    if (reason) bad.push_back({tx.id, std::move(*reason)});
  }
  // Every change made by the replay is undone, so the chain's state is as it was before the call.
  change.rollback();
  return bad;
}

void mining_loop(const MiningContext& context) {
  orvo_log::info(kTarget, "⛏️  Starting mining for address: {}", context.miner_address);
  try {
    for (;;) {
      // Starts as pause_then_next, so a pass that throws is still followed by after_pause and does
      // not spin.
      PassEnd end = PassEnd::pause_then_next;
      // One failed pass (memory that runs out, say) costs that pass, not the loop.
      try {
        end = run_pass(context);
      } catch (const std::exception& e) {
        // Logging can itself throw. That is swallowed so one pass's failure never ends the loop.
        try {
          orvo_log::error(kTarget, "Mining pass failed: {} - continuing mining", e.what());
        } catch (...) {
        }
      }
      if (end == PassEnd::stop) break;
      if (end == PassEnd::pause_then_next) pause(context, context.timings.after_pause);
    }
  } catch (const std::exception& e) {
    orvo_log::error(kTarget, "Mining loop failed: {}", e.what());
  } catch (...) {
    orvo_log::error(kTarget, "Mining loop failed");
  }
  orvo_log::info(kTarget, "🛑 Mining loop ended");
}

MiningThreads::~MiningThreads() { stop_and_join(); }

// The list is swapped out under the mutex, so joining happens without it and launch or running do
// not block meanwhile. Every flag is lowered before the first join, so the threads wind down
// together rather than one after another. The flags are shared, so the node's copy reads false
// too.
void MiningThreads::stop_and_join() {
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.run_flag->store(false);
  for (auto& w : workers) {
    if (w.thread.joinable()) w.thread.join();
  }
}

// Only threads whose done flag is set are joined. That flag is set as the thread's last step, so
// each join returns almost at once.
void MiningThreads::reap_finished() {
  std::erase_if(workers_, [](Worker& w) {
    if (!w.done->load()) return false;
    if (w.thread.joinable()) w.thread.join();
    return true;
  });
}

bool MiningThreads::launch(MiningContext context) {
  std::lock_guard lock(mutex_);
  reap_finished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Copied before the context is moved into the thread, because the move leaves context.run_flag
  // empty.
  RunFlag flag = context.run_flag;
  try {
    std::thread t([context = std::move(context), done] {
      mining_loop(context);
      // Set only after mining_loop returns, which it does without throwing.
      done->store(true);
    });
    workers_.push_back(Worker{std::move(t), std::move(flag), std::move(done)});
  } catch (const std::system_error& e) {
    // Nothing is stored, so a refused thread leaves workers_ unchanged.
    orvo_log::error(kTarget, "Could not start the mining thread: {}", e.what());
    return false;
  }
  return true;
}

std::size_t MiningThreads::running() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  // Threads whose loop has ended but have not been reaped yet are not counted.
  for (const auto& w : workers_) n += w.done->load() ? 0 : 1;
  return n;
}

}  // namespace orvochain_fullnode_wallet::mining
