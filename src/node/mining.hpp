// The mining loop and the threads it runs on.
//
// A mining thread repeatedly selects pooled transactions by fee rate within the
// block byte budget, builds the next block on the chain's tip, solves its proof
// of work and hands it to Blockchain::add_block; the pool then drops what the
// block took. The reward is credited by acceptance, so the loop adds no reward
// transaction. A mined block goes only into the local chain store: peers pull it.
// Log target "orvochain_fullnode_wallet::blockchain_node".
//
// Threads and locks: the loop never takes the node's lock. It only tries the
// chain store's lock (a busy store skips the attempt), waits for the consensus
// lock for the nonce search, and never holds both at once. It stops when its run
// flag reads false: before each pass, after the pause, before building the block
// and during the nonce search.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "consensus/hybrid.hpp"
#include "core/chain.hpp"
#include "node/mempool.hpp"

namespace orvochain_fullnode_wallet::mining {

using RunFlag = std::shared_ptr<std::atomic<bool>>;  // true while the loop may go on

struct MiningTimings {
  std::chrono::milliseconds pass_pause{1000};  // before every pass
  std::chrono::milliseconds after_pause{100};  // after an accepted or failed block
};

// What a mining thread owns: a copy of the miner address, its run flag (shared
// with the node) and clones of the node's shared handles. Not the node itself.
struct MiningContext {
  std::string miner_address;
  RunFlag run_flag;
  std::shared_ptr<mempool::Mempool> mempool;
  orvochain_core::SharedBlockchain chain;
  orvochain_consensus::SharedConsensus consensus;
  MiningTimings timings;
};

// Runs passes until the run flag reads false. Never throws: a pass that fails
// (memory that runs out, say) is logged, and the next pass follows the pause.
void mining_loop(const MiningContext& context);

// What handing a mined block to the chain store came to.
enum class MinedBlockOutcome {
  added,      // in the chain; its transactions have left the pool
  failed,     // refused (logged; what can go into no block is evicted), or not checked for want of memory
  lock_busy,  // the chain store was busy: the block is dropped, its transactions stay pooled
};
// Hands a mined block to the chain store: its checks of the block alone run
// first, without the lock (the header hash may be memory-hard), then it is
// added under a non-waiting attempt at the lock. A refused block, or one that
// could not be checked, is logged as "❌ Failed to add mined block: {} -
// continuing mining"; after a refusal the transactions of `selected` that can
// go into no block are evicted from the pool. Memory that runs out for the
// checks fails this block only (the chain store and the pool are untouched).
[[nodiscard]] MinedBlockOutcome add_mined_block(const MiningContext& context, const orvochain_core::Block& block,
                                                const std::vector<orvochain_core::Transaction>& selected);

// After acceptance refused a mined block: the transactions of `selected` that
// cannot go into any block on the current chain (id not matching its contents,
// already confirmed, repeated, bad address or signature, or failing to execute on
// the current state in selection order), each with the reason. The state is left
// exactly as it was. The caller holds the chain store's lock.
struct Unexecutable {
  std::string id;
  std::string reason;
};
[[nodiscard]] std::vector<Unexecutable> find_unexecutable(orvochain_core::Blockchain& chain,
                                                          const std::vector<orvochain_core::Transaction>& selected);

// The mining threads of one node. Starting a thread never waits; a stopped
// loop finishes its current step on its own. Destruction lowers every run flag
// and joins every thread, so nothing outlives the node.
class MiningThreads {
 public:
  MiningThreads() = default;
  MiningThreads(const MiningThreads&) = delete;
  MiningThreads& operator=(const MiningThreads&) = delete;
  ~MiningThreads();

  // Starts a thread running mining_loop(context). Threads whose loop has ended
  // are joined first. Fails only when the system refuses a new thread.
  [[nodiscard]] bool launch(MiningContext context);
  // Loops still running.
  [[nodiscard]] std::size_t running() const;
  // Lowers every run flag and joins every thread (the destructor does this too).
  void stop_and_join();

 private:
  struct Worker {
    std::thread thread;
    RunFlag run_flag;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_finished();  // mutex_ held

  mutable std::mutex mutex_;  // guards workers_; leaf lock
  std::vector<Worker> workers_;
};

}  // namespace orvochain_fullnode_wallet::mining
