// Pull-sync speed from a peer on loopback: a fresh node pulls a 1,000-block
// chain (every block after the first carries signed transfers) from the real
// JSON-RPC server, one request per block, fetching ahead while it accepts.
// Compared within the same run with its floors: accepting the same blocks
// without the network (block by block, and in runs of a sync batch: the
// acceptor's own rate) and fetching them without accepting (one request at a
// time, and as many at once as the sync keeps in flight).
//
// The longest hold of the chain store's lock is reported beside the rates: a
// probe thread waits for the lock again and again while the sync runs, and its
// longest wait is about the longest hold (BM_PullSync1000Blocks); the floors
// in runs time each run's hold directly, with the block checks inside the lock
// (as acceptance of unchecked blocks does) and with them done before it (as
// the sync does).
//
// The long run pulls 100,000 small blocks and compares the rate over the last
// 10,000 heights with the first 10,000; it reports the resident memory after
// the sync and that of a fresh process that opens the synced store.
//
// Log records are switched off for the measured targets; the state's trace
// lines go to standard output, so run as  ./sync_bench | grep -v '^🔍'
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "loopback_peer.hpp"
#include "node/pull_sync.hpp"
#include "node/rpc_client.hpp"

extern char** environ;

namespace {

using orvochain_core::Blockchain;
using orvo_bench::kBlocks;
using orvo_bench::peer;
using TempDir = orvo_test::TempFolder;
using Clock = std::chrono::steady_clock;

orvo_platform::HttpClient client() {
  orvo_platform::HttpClientOptions options;
  options.request_timeout = std::chrono::seconds(10);
  return *orvo_platform::HttpClient::create(options);
}

// A fresh node on a peer's genesis block.
orvochain_core::SharedBlockchain fresh_node(const std::filesystem::path& db, const orvo_bench::Peer& from) {
  auto chain = Blockchain::new_with_genesis(db, from.blocks.front());
  return std::make_shared<orvo_platform::Mutex<Blockchain>>(std::move(*chain));
}

// Waits for the chain store's lock again and again until stopped: the longest
// wait is about the longest hold by anyone else.
class LockProbe {
 public:
  explicit LockProbe(orvochain_core::SharedBlockchain chain)
      : thread_([this, chain = std::move(chain)](std::stop_token stop) {
          while (!stop.stop_requested()) {
            const auto asked = Clock::now();
            { auto guard = chain->lock(); }
            longest_ = std::max(longest_, Clock::now() - asked);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  // Stops the probe; the longest wait in milliseconds.
  double stop() {
    thread_.request_stop();
    thread_.join();
    return std::chrono::duration<double, std::milli>(longest_).count();
  }

 private:
  Clock::duration longest_{};
  std::jthread thread_;
};

void BM_PullSync1000Blocks(benchmark::State& state) {
  const std::string url = peer().url;
  double longest_hold_ms = 0;
  std::size_t most_held = 0;
  std::size_t most_counted = 0;  // held and reserved for requests in flight
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<TempDir>();
    orvochain_fullnode_wallet::pull_sync::SyncHandles handles{
        client(), fresh_node(dir->path() / "blockchain.db", peer()), std::make_shared<std::atomic<std::uint64_t>>(0)};
    LockProbe probe(handles.chain);
    state.ResumeTiming();
    if (!orvochain_fullnode_wallet::pull_sync::sync_with_peer_list({url}, handles)) state.SkipWithError("sync failed");
    state.PauseTiming();
    longest_hold_ms = std::max(longest_hold_ms, probe.stop());
    most_held = std::max(most_held, handles.fetch_budget->held_high_water());
    most_counted = std::max(most_counted, handles.fetch_budget->high_water());
    if (handles.chain->lock()->height() != kBlocks) state.SkipWithError("incomplete sync");
    handles.chain.reset();
    dir.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
  state.counters["longest_lock_wait_ms"] = longest_hold_ms;
  state.counters["most_reply_KiB_held"] = static_cast<double>(most_held) / 1024.0;
  state.counters["most_budget_KiB_used"] = static_cast<double>(most_counted) / 1024.0;
}
BENCHMARK(BM_PullSync1000Blocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Floor 1: the same blocks accepted without the network, block by block
// (add_block) and in runs of one sync batch (add_blocks), with the checks of
// each block inside the hold of the lock, or done before it (as the sync
// does; their time is not counted there, so that floor shows the hold alone).
void accept_only(benchmark::State& state, std::size_t run_length, bool checked_before) {
  const auto& blocks = peer().blocks;
  Clock::duration longest_hold{};
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<TempDir>();
    auto chain = fresh_node(dir->path() / "blockchain.db", peer());
    std::vector<orvochain_core::CheckedBlock> checked;
    if (checked_before) {
      for (std::size_t h = 1; h < blocks.size(); ++h) checked.emplace_back(blocks[h]);
    }
    state.ResumeTiming();
    for (std::size_t h = 1; h < blocks.size(); h += run_length) {
      const std::size_t end = std::min(blocks.size(), h + run_length);
      const auto first = static_cast<std::ptrdiff_t>(h);
      const auto last = static_cast<std::ptrdiff_t>(end);
      const auto held = Clock::now();
      auto guard = chain->lock();
      std::size_t accepted = 0;
      if (checked_before) {
        accepted = guard->add_blocks(std::vector<orvochain_core::CheckedBlock>(
                                         std::make_move_iterator(checked.begin() + first - 1),
                                         std::make_move_iterator(checked.begin() + last - 1)))
                       .accepted;
      } else {
        accepted = guard->add_blocks(std::vector<orvochain_core::Block>(blocks.begin() + first, blocks.begin() + last))
                       .accepted;
      }
      longest_hold = std::max(longest_hold, Clock::now() - held);
      if (accepted != end - h) state.SkipWithError("add_blocks failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
  state.counters["longest_lock_hold_ms"] = std::chrono::duration<double, std::milli>(longest_hold).count();
}
void BM_AcceptOnly1000Blocks(benchmark::State& state) { accept_only(state, 1, false); }
void BM_AcceptOnly1000BlocksInRuns(benchmark::State& state) {
  accept_only(state, orvochain_fullnode_wallet::pull_sync::kBatchSize, false);
}
void BM_AcceptOnly1000BlocksInRunsCheckedBefore(benchmark::State& state) {
  accept_only(state, orvochain_fullnode_wallet::pull_sync::kBatchSize, true);
}
BENCHMARK(BM_AcceptOnly1000Blocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AcceptOnly1000BlocksInRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AcceptOnly1000BlocksInRunsCheckedBefore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Floor 2: the 1,000 requests without accepting the blocks, one at a time and
// with as many in flight as the sync keeps.
void fetch_only(benchmark::State& state, std::size_t threads) {
  const std::string url = peer().url;
  const auto http = client();
  for (auto _ : state) {
    std::atomic<int> next{1};
    std::vector<std::thread> fetchers;
    for (std::size_t t = 0; t < threads; ++t) {
      fetchers.emplace_back([&] {
        for (int h = next++; h <= kBlocks; h = next++) {
          auto r = orvochain_fullnode_wallet::rpc_client::rpc_call_value(http, url, "orvo_getBlockByNumber",
                                                                         orvochain_core::Json::array({h}));
          if (!r) std::abort();
          benchmark::DoNotOptimize(r);
        }
      });
    }
    for (auto& f : fetchers) f.join();
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
void BM_FetchOnly1000Blocks(benchmark::State& state) { fetch_only(state, 1); }
void BM_FetchOnly1000BlocksInParallel(benchmark::State& state) {
  fetch_only(state, orvochain_fullnode_wallet::pull_sync::kFetchThreads);
}
BENCHMARK(BM_FetchOnly1000Blocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FetchOnly1000BlocksInParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Resident set of this process in MiB (VmRSS).
double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

constexpr const char* kStoreVariable = "ORVO_BENCH_SYNCED_STORE";
constexpr const char* kRssFileVariable = "ORVO_BENCH_RSS_FILE";

// Resident memory of a fresh process (this binary, running only
// BM_OpenSyncedStore) after it opened the store; 0 when that failed.
double rss_of_fresh_open(const std::filesystem::path& db, const std::filesystem::path& rss_file) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kStoreVariable) + "=" + db.string());
  env_text.push_back(std::string(kRssFileVariable) + "=" + rss_file.string());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--benchmark_filter=^BM_OpenSyncedStore/";
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &quiet, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return 0;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(rss_file);
  double mib = 0;
  in >> mib;
  return mib;
}

// Runs only in the child of BM_PullSync100000Blocks: opens the synced store
// and writes its resident memory to the file that process names.
void BM_OpenSyncedStore(benchmark::State& state) {
  const char* db = std::getenv(kStoreVariable);
  const char* out = std::getenv(kRssFileVariable);
  if (db == nullptr || out == nullptr) return state.SkipWithError("runs as the child of BM_PullSync100000Blocks");
  for (auto _ : state) {
    auto chain = Blockchain::open(db);
    if (!chain) return state.SkipWithError(chain.error().message().c_str());
    std::ofstream(out) << resident_mib();
  }
}
BENCHMARK(BM_OpenSyncedStore)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 100,000-block chain of small blocks (one transfer each) pulled by a fresh
// node. Counters: the rate over the first and the last 10,000 heights and
// their ratio, the resident memory before and after the sync (the peer lives
// in this process too: the difference is the node's) and that of a fresh
// process that opened the synced store.
void BM_PullSync100000Blocks(benchmark::State& state) {
  auto& long_peer = orvo_bench::long_chain_peer();
  const double rss_before = resident_mib();
  for (auto _ : state) {
    TempDir dir;
    const auto db = dir.path() / "blockchain.db";
    orvochain_fullnode_wallet::pull_sync::SyncHandles handles{client(), fresh_node(db, long_peer),
                                                              std::make_shared<std::atomic<std::uint64_t>>(0)};
    // Heights and times seen while the sync runs.
    std::atomic<bool> done{false};
    constexpr std::uint64_t kWindow = 10'000;
    constexpr std::uint64_t kLastStart = orvo_bench::kLongChainBlocks - kWindow;
    Clock::time_point first_done{};
    Clock::time_point last_start{};
    const auto start = Clock::now();
    std::thread watcher([&] {
      while (!done) {
        const std::uint64_t h = handles.chain->lock()->height();
        const auto now = Clock::now();
        if (h >= kWindow && first_done == Clock::time_point{}) first_done = now;
        if (h >= kLastStart && last_start == Clock::time_point{}) last_start = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const bool synced = static_cast<bool>(orvochain_fullnode_wallet::pull_sync::sync_with_peer_list({long_peer.url}, handles));
    const auto end = Clock::now();
    done = true;
    watcher.join();
    if (!synced || handles.chain->lock()->height() != orvo_bench::kLongChainBlocks) {
      return state.SkipWithError("sync failed");
    }
    const double first = kWindow / std::chrono::duration<double>(first_done - start).count();
    const double last = kWindow / std::chrono::duration<double>(end - last_start).count();
    state.counters["blocks/s_first_10k"] = first;
    state.counters["blocks/s_last_10k"] = last;
    state.counters["last/first"] = last / first;
    state.counters["blocks/s"] = orvo_bench::kLongChainBlocks / std::chrono::duration<double>(end - start).count();
    state.counters["rss_before_MiB"] = rss_before;
    state.counters["rss_after_sync_MiB"] = resident_mib();
    handles.chain.reset();
    state.counters["rss_fresh_open_MiB"] = rss_of_fresh_open(db, dir.path() / "rss.txt");
  }
}
BENCHMARK(BM_PullSync100000Blocks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
