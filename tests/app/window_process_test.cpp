// The program with its window on a virtual display: the test runs itself again
// under xvfb-run, and that copy starts `orvochain` with its own HOME, RPC port 0
// and loopback endpoints; its seed is a peer the test controls. The copy checks
// the window's title and size, the six tab headings with their pictographs in a
// screenshot, that a block the node accepts reaches the window within one
// refresh, that F5 refreshes, and that closing the window ends the program with
// status 0 while the node still waits on that peer.
#include <gtest/gtest.h>

#if ORVO_TEST_WITH_WINDOW
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/child_process.hpp"
#include "app/node_process.hpp"
#include "app/window_harness.hpp"
#include "core/json.hpp"
#include "core/json_form.hpp"
#include "gui/x_window_close.hpp"
#include "support/chain_blocks.hpp"
#include "support/loopback_http.hpp"
#include "support/screenshot.hpp"
#include "support/temp_folder.hpp"

namespace orvo_app_test {
namespace {

constexpr const char* kOnDisplayVar = "ORVO_TEST_WINDOW_ON_DISPLAY";
constexpr const char* kTitle = "OrvoChain Full Node Wallet";
constexpr std::uint64_t kLocalBlocks = 3;  // the chain the node starts with

// A peer ahead of the node that answers slowly: its height at once, the
// blocks the node has at once, the next block after two seconds, and every
// later one after eight (inside the node's ten-second request timeout, so the
// node keeps waiting on it block after block).
class SlowPeer {
 public:
  explicit SlowPeer(std::vector<orvochain_core::Block> blocks) : blocks_(std::move(blocks)) {
    // One thread per request the node may have in flight, and more: with the
    // library's default pool, requests beyond it queued behind blocks held for
    // eight seconds and ran past the node's timeout.
    srv_.server().new_task_queue = [] { return new httplib::ThreadPool(64); };
    srv_.server().Post("/", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    srv_.start();
  }
  ~SlowPeer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    srv_.stop();
  }
  std::string url() const { return srv_.url(); }
  // Block requests it is sitting on right now.
  int waiting() const { return waiting_.load(); }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    using orvochain_core::Json;
    auto request = orvochain_core::parse_json(req.body);
    Json result = nullptr;
    if (request && (*request)["method"] == "orvo_getBlockchainInfo") {
      result = Json::object({{"difficulty", 1}, {"height", blocks_.size() - 1}, {"total_blocks", blocks_.size()}});
    } else if (request && (*request)["method"] == "orvo_getBlockByNumber") {
      const auto h = orvochain_core::json_unsigned((*request)["params"][0]);
      if (h && *h < blocks_.size()) {
        if (*h > kLocalBlocks) {
          ++waiting_;
          std::unique_lock lock(mutex_);
          stop_.wait_for(lock, *h == kLocalBlocks + 1 ? 2s : 8s, [&] { return stopping_; });
          --waiting_;
        }
        result = Json::object({{"block", *orvochain_core::write_block_json(blocks_[*h])}});
      }
    }
    res.set_content(orvochain_core::dump_compact(Json::object({{"id", 1}, {"jsonrpc", "2.0"}, {"result", result}})),
                    "application/json");
  }

  std::vector<orvochain_core::Block> blocks_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::atomic<int> waiting_{0};
  orvo_test::LoopbackHttpServer srv_;
};

// The node's chain (kLocalBlocks on the genesis) in HOME, and the peer's: the
// same blocks and kPeerAhead more.
constexpr int kPeerAhead = 30;
std::vector<orvochain_core::Block> prepare_chains(const std::filesystem::path& home, const std::filesystem::path& work) {
  const auto local = data_dir_for_home(home) / "blockchain.db";
  {
    auto chain = orvochain_core::Blockchain::open(local);
    EXPECT_TRUE(chain) << chain.error().message();
    orvo_test::mine_empty_blocks(*chain, orvochain_core::kGenesisAddress, kLocalBlocks);
  }
  std::filesystem::copy(local, work / "ahead.db", std::filesystem::copy_options::recursive);
  auto ahead = orvochain_core::Blockchain::open(work / "ahead.db");
  EXPECT_TRUE(ahead) << ahead.error().message();
  orvo_test::mine_empty_blocks(*ahead, orvochain_core::kGenesisAddress, kPeerAhead);
  return ahead->blocks();
}

// The height of the first "Refresh delivered" record after `from` in `log`.
std::optional<std::uint64_t> delivered_after(const std::string& log, std::size_t from) {
  static const std::string kRecord = "Refresh delivered: height ";
  const std::size_t at = log.find(kRecord, from);
  if (at == std::string::npos) return std::nullopt;
  return std::strtoull(log.c_str() + at + kRecord.size(), nullptr, 10);
}

// The copy on the virtual display.
void run_on_display(const std::filesystem::path& dir) {
  const auto home = dir / "home";
  SlowPeer peer(prepare_chains(home, dir));
  const auto layout = dir / "layout.txt";
  orvo_test::ChildProcess child(ORVO_BINARY_PATH, {"--rpc-port", "0"},
                                window_program_env(home, layout, "window-test-password", peer.url()), dir,
                                "orvochain");
  ASSERT_TRUE(child.wait_for_output("🖥️ Window shown", 90s)) << child.err();
  ASSERT_TRUE(child.wait_for_output("Refresh delivered: height ", 60s)) << child.err();

  // The window: its title and inner size.
  const std::string found = command_output(std::string("xdotool search --name '") + kTitle + "'");
  const std::string window = found.substr(0, found.find('\n'));
  ASSERT_FALSE(window.empty());
  EXPECT_NE(command_output("xdotool getwindowgeometry " + window).find("Geometry: 1200x800"), std::string::npos);

  // The six tab headings, each with its pictograph in colour beside its text.
  ASSERT_TRUE(eventually([&] { return find_item(read_layout(layout), "📊 Explorer").has_value(); }));
  const auto items = read_layout(layout);
  const auto shot = orvo_test::Screenshot::take(dir / "window.png", 1200, 800);
  ASSERT_TRUE(shot.has_value());
  for (const char* tab : {"🏠 Dashboard", "💼 Wallets", "⛏️ Mining", "🌐 Network", "💾 Mempool", "📊 Explorer"}) {
    SCOPED_TRACE(tab);
    const auto box = find_item(items, tab);
    ASSERT_TRUE(box.has_value());
    EXPECT_GE(shot->count(*box, [](orvo_test::Rgb p) { return p.coloured(); }), 20);
    EXPECT_GE(shot->count(*box, [](orvo_test::Rgb p) { return p.bright_grey(); }), 20);
  }
  const auto status_line = std::find_if(items.begin(), items.end(), [](const LaidOut& item) {
    return item.kind == "label" && item.text.starts_with("Height: ");
  });
  ASSERT_NE(status_line, items.end());
  // The screenshot shows the starting height only if the window still laid it
  // out after the shot was taken (a block may arrive in between).
  const std::string old_height = "Height: " + std::to_string(kLocalBlocks) + " ";
  const auto after_shot = read_layout(layout);
  const bool shot_shows_old_height =
      status_line->text.starts_with(old_height) &&
      std::any_of(after_shot.begin(), after_shot.end(),
                  [&](const LaidOut& i) { return i.kind == "label" && i.text.starts_with(old_height); });

  // A block the node accepts shows in the window with the next refresh, here
  // one that F5 asks for.
  ASSERT_TRUE(child.wait_for_output("Persisted block 4", 60s)) << child.err();
  const std::size_t pressed_at = child.err().size();
  // A quick tap: on a slow frame its press and release arrive together.
  ASSERT_EQ(std::system(("xdotool key --window " + window + " F5").c_str()), 0);
  ASSERT_TRUE(child.wait_for_output("Refresh asked by F5", 30s)) << child.err();
  ASSERT_TRUE(eventually([&] { return delivered_after(child.err(), pressed_at).has_value(); })) << child.err();
  const std::uint64_t shown = *delivered_after(child.err(), pressed_at);
  EXPECT_GE(shown, kLocalBlocks + 1);
  ASSERT_TRUE(eventually([&] {
    const auto now = read_layout(layout);
    return std::any_of(now.begin(), now.end(), [&](const LaidOut& item) {
      return item.text.starts_with("Height: " + std::to_string(shown) + " (network: ");
    });
  }));
  if (shot_shows_old_height) {
    // A frame is laid out before it is shown: the new text reaches the screen
    // with the next buffer swap.
    EXPECT_TRUE(eventually([&] {
      const auto later = orvo_test::Screenshot::take(dir / "later.png", 1200, 800);
      return later.has_value() && later->differing(*shot, status_line->box) > 0;
    })) << "the status line still shows the old height";
  }

  // Closing the window while the node waits on the peer's next block ends the
  // program at once, with status 0.
  ASSERT_TRUE(eventually([&] { return peer.waiting() > 0; }));
  ASSERT_TRUE(orvo_test::request_window_close(kTitle));
  EXPECT_EQ(child.wait_for_exit(10s), 0) << child.err();
  EXPECT_NE(child.err().find("Refresh delivered"), std::string::npos);
}

TEST(WindowProcess, ShowsTheTabsFollowsTheChainRefreshesOnF5AndClosesWhileASyncWaits) {
  on_virtual_display(kOnDisplayVar, run_on_display);
}

}  // namespace
}  // namespace orvo_app_test
#endif  // ORVO_TEST_WITH_WINDOW
