// The program's window on a virtual display, for process tests.
//
// A test that needs a display runs itself again under xvfb-run
// (run_self_on_virtual_display); in that copy an environment variable names a
// fresh folder, and the copy starts the program there with DISPLAY set.
//
// Where the window drew what comes from the program itself: with
// ORVOCHAIN_GUI_LAYOUT_FILE set, each frame whose items changed rewrites that
// file with one line per item (kind, x, y, width, height, text or input id).
// A floating window is a "window" line with its id as text; the items after it
// and inside its rectangle are its own. WindowDriver clicks and types there
// with xdotool.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/child_process.hpp"
#include "app/node_process.hpp"
#include "support/screenshot.hpp"
#include "support/temp_folder.hpp"

namespace orvo_app_test {

inline std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const auto candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// Runs a shell command and gives its standard output.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// Runs the current test again under xvfb-run, with `folder_var` naming a fresh
// folder, and expects the copy to pass. ORVO_TEST_SCREENSHOTS passes through.
// Skips the test when xvfb-run is missing.
inline void run_self_on_virtual_display(const char* folder_var) {
  const std::string xvfb_run = find_in_path("xvfb-run");
  if (xvfb_run.empty()) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup.sh installs it)";
  orvo_test::TempFolder dir;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  orvo_test::ChildProcess::Env env{{folder_var, dir.path().string()}, {"HOME", dir.path().string()}};
  if (const char* shots = std::getenv("ORVO_TEST_SCREENSHOTS")) env["ORVO_TEST_SCREENSHOTS"] = shots;
  // timeout(1) ends the whole group should anything hang.
  orvo_test::ChildProcess copy(find_in_path("timeout"),
                               {"-k", "5", "240", xvfb_run, "-a", "-s", "-screen 0 1280x800x24 -nolisten tcp", self,
                                std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                               env, dir.path(), "display");
  const auto status = copy.wait_for_exit(std::chrono::seconds(300));
  EXPECT_EQ(status, 0) << copy.out() << copy.err();
}

// In the copy on the virtual display (`folder_var` set), runs `body` with the
// copy's folder; otherwise starts that copy and expects it to pass.
inline void on_virtual_display(const char* folder_var, const std::function<void(const std::filesystem::path&)>& body) {
  if (const char* dir = std::getenv(folder_var)) {
    body(dir);
    return;
  }
  run_self_on_virtual_display(folder_var);
}

// The environment of the program with its window on this display: its own
// HOME, its layout file (above), the master password, the window's debug
// lines, and every outside service at a closed loopback address (the seed peer
// at `seed_url` when one is given).
inline orvo_test::ChildProcess::Env window_program_env(const std::filesystem::path& home,
                                                       const std::filesystem::path& layout,
                                                       const std::string& master_password,
                                                       const std::string& seed_url = {}) {
  const auto env_text = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  return {{"HOME", home.string()},
          {"DISPLAY", env_text("DISPLAY")},
          {"XAUTHORITY", env_text("XAUTHORITY")},  // xvfb-run's
          {"ORVOCHAIN_MASTER_PASSWORD", master_password},
          {"ORVOCHAIN_REGISTRY_URL", orvo_test::closed_loopback_url()},
          {"ORVOCHAIN_SEED_RPC_URL", seed_url.empty() ? orvo_test::closed_loopback_url() : seed_url},
          {"ORVOCHAIN_IP_ECHO_URL", orvo_test::closed_loopback_url("/ip")},
          {"ORVOCHAIN_LOG", "orvochain_fullnode_wallet::gui=debug"},
          {"ORVOCHAIN_GUI_LAYOUT_FILE", layout.string()}};
}

// One item of the window's layout file.
struct LaidOut {
  std::string kind;
  orvo_test::Box box;
  std::string text;
  std::string window;  // id of the floating window it is in; empty in the panels
  [[nodiscard]] int centre_x() const { return (box.x0 + box.x1) / 2; }
  [[nodiscard]] int centre_y() const { return (box.y0 + box.y1) / 2; }
};

inline std::vector<LaidOut> read_layout(const std::filesystem::path& path) {
  std::vector<LaidOut> items;
  std::optional<LaidOut> window;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (std::count(line.begin(), line.end(), '\t') < 5) continue;  // the rest of a text with line breaks
    std::stringstream fields(line);
    LaidOut item;
    int x = 0, y = 0, w = 0, h = 0;
    fields >> item.kind >> x >> y >> w >> h;
    fields.get();  // the tab before the text
    std::getline(fields, item.text);
    item.box = {x, y, x + w, y + h};
    if (item.kind == "window") {
      window = item;
    } else if (window && x >= window->box.x0 && y >= window->box.y0 && x < window->box.x1 && y < window->box.y1) {
      item.window = window->text;
    }
    items.push_back(std::move(item));
  }
  return items;
}

inline std::optional<orvo_test::Box> find_item(const std::vector<LaidOut>& items, const std::string& text) {
  for (const auto& item : items) {
    if (item.text == text) return item.box;
  }
  return std::nullopt;
}

// Clicks and types into the window on DISPLAY where its layout file says.
class WindowDriver {
 public:
  explicit WindowDriver(std::filesystem::path layout) : layout_(std::move(layout)) {}

  [[nodiscard]] std::vector<LaidOut> layout() const { return read_layout(layout_); }

  // The `occurrence`-th item showing exactly `text` (in `window` when given),
  // once it is drawn; empty after `limit`.
  std::optional<LaidOut> find(const std::string& text, const std::string& window = "", std::size_t occurrence = 0,
                              std::chrono::milliseconds limit = 60s) const {
    std::optional<LaidOut> found;
    eventually(
        [&] {
          std::size_t seen = 0;
          for (auto& item : layout()) {
            if (item.text != text || (!window.empty() && item.window != window)) continue;
            if (seen++ == occurrence) {
              found = std::move(item);
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }
  bool shows(const std::string& text) const { return find(text).has_value(); }
  bool gone(const std::string& text) const {
    return eventually([&] {
      const auto items = layout();
      return std::none_of(items.begin(), items.end(), [&](const LaidOut& i) { return i.text == text; });
    });
  }

  // Clicks the item once it has stayed in place while the pointer moved onto
  // it: a banner that appears or expires shifts the items below it.
  bool click(const std::string& text, const std::string& window = "", std::size_t occurrence = 0) const {
    for (int attempt = 0; attempt < 10; ++attempt) {
      const auto item = find(text, window, occurrence);
      if (!item) break;
      xdotool("mousemove " + std::to_string(item->centre_x()) + " " + std::to_string(item->centre_y()));
      std::this_thread::sleep_for(200ms);
      const auto again = find(text, window, occurrence, 2s);
      if (!again || again->box.x0 != item->box.x0 || again->box.y0 != item->box.y0) continue;
      xdotool("click 1");
      std::this_thread::sleep_for(250ms);
      return true;
    }
    ADD_FAILURE() << "not drawn, or never still: " << text;
    return false;
  }
  // Types into whatever has the keyboard (text goes through the toolkit's
  // character queue, so no key is lost between frames).
  void type(const std::string& text) const {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    xdotool("type --delay 40 -- " + quoted + "'");
    std::this_thread::sleep_for(300ms);
  }
  // Clicks into the input `id`, then types.
  bool type_into(const std::string& id, const std::string& text, const std::string& window = "") const {
    if (!click(id, window)) return false;
    std::this_thread::sleep_for(300ms);  // the field takes the keyboard in the frame after the click
    type(text);
    return true;
  }
  // Held down a while: the toolkit reads which keys are down once per frame,
  // so a press and release between two frames would go unseen.
  void key(const std::string& keys) const {
    xdotool("keydown " + keys);
    std::this_thread::sleep_for(300ms);
    xdotool("keyup " + keys);
    std::this_thread::sleep_for(200ms);
  }
  // The display as a PNG, cropped to `item` when given.
  bool screenshot(const std::filesystem::path& png, const std::optional<LaidOut>& item = std::nullopt) const {
    std::string command = "import -window root '" + png.string() + "'";
    if (item) {
      const auto& b = item->box;
      command += " && convert '" + png.string() + "' -crop " + std::to_string(b.x1 - b.x0) + "x" +
                 std::to_string(b.y1 - b.y0) + "+" + std::to_string(b.x0) + "+" + std::to_string(b.y0) +
                 " +repage '" + png.string() + "'";
    }
    return std::system(command.c_str()) == 0;
  }

 private:
  static void xdotool(const std::string& args) {
    const std::string command = "xdotool " + args;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  std::filesystem::path layout_;
};

}  // namespace orvo_app_test
