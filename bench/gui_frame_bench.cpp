// Frame time of the window while the node is busy: FullNodeWalletGUI::update
// against the recording Ui, its jobs on real threads, a refresh due every
// eleventh frame (the fake clock moves one second per frame), frames paced at
// about 2 ms. Reported per case: the median and the worst frame, and the
// number of frames; compare with BM_FrameIdleNode of the same run.
//
//   BM_FrameIdleNode               the floor: nothing else runs
//   BM_FrameWhilePullSync1000      a 1,000-block pull-sync from a loopback peer runs meanwhile
//   BM_FrameWhilePeerDelays5s      a sync waits on a peer that answers after 5 seconds
//
// The state's trace lines go to standard output: run as ./gui_frame_bench | grep -v '^🔍'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "gui/clock.hpp"
#include "gui/job_runner.hpp"
#include "gui/recording_ui.hpp"
#include "gui/state.hpp"
#include "loopback_peer.hpp"
#include "node/blockchain_node.hpp"
#include "node/manual_sync.hpp"
#include "node/pull_sync.hpp"
#include "support/loopback_http.hpp"
#include "wallet/wallet_manager.hpp"

namespace {

namespace app = orvochain_fullnode_wallet;
namespace gui = orvochain_fullnode_wallet::gui;
using namespace std::chrono_literals;
using orvo_bench::peer;
using TempDir = orvo_test::TempFolder;

constexpr std::size_t kMinFrames = 300;

// A node and a wallet store on `dir`; `seed` is its only peer besides closed ports.
struct Window {
  app::SharedBlockchainNode node;
  app::wallet_manager::SharedWalletManager wallets;
  gui::FakeClock clock;
  gui::JobRunner runner;
  gui::RecordingUi ui;
  std::unique_ptr<gui::FullNodeWalletGUI> state;

  Window(const TempDir& dir, const std::string& seed) {
    const std::string closed = orvo_test::closed_loopback_url();
    app::blockchain_node::NodeConfig c;
    c.data_dir = dir.path() / "orvochain";
    c.rpc_port = 0;
    c.discovery.endpoints.registry_base = closed;
    c.discovery.endpoints.seed_rpc_url = seed;
    c.discovery.endpoints.ip_echo_url = closed + "/ip";
    c.discovery.cache_path = c.data_dir / "peers_cache.json";
    node = std::make_shared<app::NodeMutex>(std::move(*app::BlockchainNode::create(c)));
    orvo_test::ScopedEnv password("ORVOCHAIN_MASTER_PASSWORD", std::string("benchmark-password"));
    wallets = std::make_shared<orvo_platform::Mutex<app::wallet_manager::WalletManager>>(
        std::move(*app::wallet_manager::WalletManager::open(c.data_dir)));
    app::nft_manager::NFTManagerConfig nft;
    nft.rpc_url = closed;
    nft.ipfs_api_url = closed;
    nft.storage_path = dir.path() / "nft_storage";
    state = std::move(*gui::FullNodeWalletGUI::create(
        gui::WindowServices{node, nullptr, wallets, orvo_platform::LocalRpcPort(0)}, nft, clock, runner));
  }
  ~Window() {
    state.reset();
    runner.stop_and_wait();
  }

  // Frames until `done` says so (and at least kMinFrames); each frame's time in microseconds.
  std::vector<double> frames_until(const std::function<bool()>& done) {
    std::vector<double> times;
    while (times.size() < kMinFrames || !done()) {
      clock.advance(1s);
      const auto start = std::chrono::steady_clock::now();
      ui.next_frame();
      state->update(ui);
      times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      std::this_thread::sleep_for(2ms);
    }
    return times;
  }
};

void report(benchmark::State& state, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  state.counters["median_us"] = times[times.size() / 2];
  state.counters["worst_us"] = times.back();
  state.counters["frames"] = static_cast<double>(times.size());
}

void quiet_logs() {
  orvo_log::init("orvochain_core=off,orvochain_fullnode_wallet=off,orvochain_consensus=off", orvo_log::Style::never);
}

void BM_FrameIdleNode(benchmark::State& state) {
  quiet_logs();
  for (auto _ : state) {
    TempDir dir;
    Window window(dir, orvo_test::closed_loopback_url());
    report(state, window.frames_until([] { return true; }));
  }
}
BENCHMARK(BM_FrameIdleNode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FrameWhilePullSync1000(benchmark::State& state) {
  const std::string url = peer().url;  // built before the clock starts
  quiet_logs();
  for (auto _ : state) {
    TempDir dir;
    Window window(dir, url);  // takes the peer's genesis block
    const auto source = app::manual_sync::sync_source(*window.node->lock());
    std::atomic<bool> synced{false};
    std::jthread sync([&] {
      (void)app::manual_sync::manual_sync(source);
      synced = true;
    });
    report(state, window.frames_until([&] { return synced.load(); }));
    if (window.node->lock()->get_blockchain_height() != orvo_bench::kBlocks) state.SkipWithError("incomplete sync");
  }
}
BENCHMARK(BM_FrameWhilePullSync1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FrameWhilePeerDelays5s(benchmark::State& state) {
  quiet_logs();
  orvo_test::LoopbackHttpServer slow;
  slow.server().Post(".*", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(5s);
    res.status = 503;
  });
  slow.start();
  for (auto _ : state) {
    TempDir dir;
    Window window(dir, orvo_test::closed_loopback_url());
    const app::pull_sync::SyncHandles handles = [&] {
      auto node = window.node->lock();
      return app::pull_sync::SyncHandles{node->http_client(), node->chain(), node->network_height()};
    }();
    std::atomic<bool> answered{false};
    std::jthread sync([&] {
      (void)app::pull_sync::sync_with_peer_list({slow.url()}, handles);
      answered = true;
    });
    report(state, window.frames_until([&] { return answered.load(); }));
  }
}
BENCHMARK(BM_FrameWhilePeerDelays5s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
