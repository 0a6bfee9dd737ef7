// The program's window on a virtual display, for process tests.
//
// A test that needs a display runs itself again under xvfb-run
// (run_self_on_virtual_display); in that copy an environment variable names a
// fresh folder, and the copy starts the program there with DISPLAY set.
//
// Where the window drew what comes from the program itself: with
// ORVOCHAIN_GUI_LAYOUT_FILE set, each frame whose items changed rewrites that
// file with one line per item (kind, x, y, width, height, text or input id).
// A floating window is a "window" line with its id as text, followed by a
// "close" line for its close box; the items after it and inside its rectangle
// are its own. Lines after an item say what the frame
// saw of it (the pointer on it, held down, a field's length being edited).
// WindowDriver clicks and types there with xdotool, each step waiting for the
// frame that saw the one before. When the copy fails, the test prints what the
// window showed last and the end of the program's output.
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

inline std::string what_the_run_left(const std::filesystem::path& dir);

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
  // timeout(1) ends the whole group should anything hang, within the test's
  // own limit (600 s) so that what the run left is still reported.
  constexpr int kGiveUpSeconds = 540;
  orvo_test::ChildProcess copy(find_in_path("timeout"),
                               {"-k", "5", std::to_string(kGiveUpSeconds), xvfb_run, "-a", "-s",
                                "-screen 0 1280x800x24 -nolisten tcp", self,
                                std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                               env, dir.path(), "display");
  const auto status = copy.wait_for_exit(std::chrono::seconds(kGiveUpSeconds + 20));
  EXPECT_EQ(status, 0) << (status == 124 ? "gave up after " + std::to_string(kGiveUpSeconds) + " s\n" : "")
                       << copy.out() << copy.err() << what_the_run_left(dir.path());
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

// One item of the window's layout file, with what the frame saw of it.
struct LaidOut {
  std::string kind;
  orvo_test::Box box;
  std::string text;
  std::string window;  // id of the floating window it is in; empty in the panels
  bool hovered = false;  // the pointer is on it
  bool pressed = false;  // held down (an input: being edited)
  // An input being edited: its length and selected length, in characters.
  std::optional<std::pair<int, int>> keyboard;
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
    // What the frame saw of the item before.
    if (item.kind == "hovered" || item.kind == "pressed" || item.kind == "keyboard") {
      if (items.empty()) continue;
      if (item.kind == "hovered") items.back().hovered = true;
      if (item.kind == "pressed") items.back().pressed = true;
      if (item.kind == "keyboard") {
        std::pair<int, int> counts;
        std::stringstream(item.text) >> counts.first >> counts.second;
        items.back().keyboard = counts;
      }
      continue;
    }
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

// The items as a failure message shows them: one per line, kind, text, window.
inline std::string describe(const std::vector<LaidOut>& items) {
  std::string out;
  for (const auto& item : items) {
    out += "  " + item.kind + " '" + item.text + "'";
    if (!item.window.empty()) out += " in " + item.window;
    if (item.keyboard) out += " (being edited)";
    out += "\n";
  }
  return out.empty() ? "  (nothing)\n" : out;
}

// The last `n` lines of `text`.
inline std::string last_lines(const std::string& text, std::size_t n = 40) {
  std::size_t at = text.size();
  for (std::size_t seen = 0; at > 0 && seen <= n;) {
    at = text.rfind('\n', at - 1);
    if (at == std::string::npos) return text;
    ++seen;
  }
  return text.substr(at + 1);
}

// What a failed run of the copy left in its folder: the last layout the window
// wrote, and the end of every program's output there.
inline std::string what_the_run_left(const std::filesystem::path& dir) {
  std::string out;
  const auto layout = dir / "layout.txt";
  if (std::filesystem::exists(layout)) out += "\nWhat the window showed last:\n" + describe(read_layout(layout));
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".out" && ext != ".err") || entry.path().stem() == "display") continue;
    out += "\nThe last lines of " + entry.path().filename().string() + ":\n" +
           last_lines(orvo_test::read_whole_file(entry.path()));
  }
  return out;
}

// Clicks and types into the window on DISPLAY where its layout file says,
// each step waiting for the frame that saw the one before: the pointer on the
// item, the button held, the button up, the field taking the keyboard, the
// typed characters in the field. The toolkit reads the pointer's place once a
// frame, so a pointer moved on before a slow frame saw the click would click
// elsewhere. An item that came under a pointer that has not moved since takes
// a press only half a second after it came: when the pointer is about where
// it goes already, a click first waits that long, as a person looks first.
class WindowDriver {
 public:
  explicit WindowDriver(std::filesystem::path layout) : layout_(std::move(layout)) {}

  // How long a click waits when the pointer did not move.
  static constexpr auto kLookFirst = std::chrono::milliseconds(600);

  // Whether the pointer rests within the window's still distance of (x, y)
  // (with a margin): going there is no move.
  [[nodiscard]] static bool pointer_near(int x, int y) {
    std::stringstream place(command_output("xdotool getmouselocation --shell"));
    std::optional<int> px, py;
    for (std::string line; std::getline(place, line);) {
      if (line.starts_with("X=")) px = std::atoi(line.c_str() + 2);
      if (line.starts_with("Y=")) py = std::atoi(line.c_str() + 2);
    }
    if (!px || !py) return false;
    return (*px - x) * (*px - x) + (*py - y) * (*py - y) < 8 * 8;
  }

  [[nodiscard]] std::vector<LaidOut> layout() const { return read_layout(layout_); }
  // The file as the program wrote it last.
  [[nodiscard]] std::string layout_text() const { return orvo_test::read_whole_file(layout_); }
  // What the window shows now, for failure messages.
  [[nodiscard]] std::string showing() const { return "The window shows:\n" + describe(layout()); }

  // The `occurrence`-th item showing exactly `text` (in `window` when given),
  // once it is drawn; empty after `limit`.
  std::optional<LaidOut> find(const std::string& text, const std::string& window = "", std::size_t occurrence = 0,
                              std::chrono::milliseconds limit = 60s) const {
    std::optional<LaidOut> found;
    eventually([&] { return (found = find_now(text, window, occurrence)).has_value(); }, limit);
    return found;
  }
  bool shows(const std::string& text) const {
    if (find(text)) return true;
    ADD_FAILURE() << "never drawn: '" << text << "'\n" << showing();
    return false;
  }
  bool gone(const std::string& text) const {
    if (eventually([&] { return !find_now(text, "", 0); })) return true;
    ADD_FAILURE() << "never gone: '" << text << "'\n" << showing();
    return false;
  }

  // Moves the pointer onto the item and waits until the window has seen it there.
  bool point_at(const std::string& text, const std::string& window = "") const {
    const auto item = find(text, window);
    if (!item) {
      ADD_FAILURE() << "never drawn: '" << text << "'\n" << showing();
      return false;
    }
    xdotool("mousemove " + std::to_string(item->centre_x()) + " " + std::to_string(item->centre_y()));
    if (eventually([&] {
          const auto now = find_now(text, window, 0);
          return now && now->hovered;
        })) {
      return true;
    }
    ADD_FAILURE() << "the window never saw the pointer on '" << text << "'\n" << showing();
    return false;
  }
  // Runs xdotool with each of `commands` (its arguments) while `program` is
  // held, so that all they send arrives between two of the program's frames,
  // as during a slow frame.
  bool while_held(orvo_test::ChildProcess& program, const std::vector<std::string>& commands) const {
    if (!program.hold()) {
      ADD_FAILURE() << "could not hold the program";
      return false;
    }
    bool sent = true;
    for (const std::string& args : commands) {
      const std::string command = "xdotool " + args;
      sent = sent && std::system(command.c_str()) == 0;
      EXPECT_TRUE(sent) << command;
    }
    program.resume();
    return sent;
  }

  // Moves the pointer onto the item and presses once the window has seen it
  // there, releases once the window has seen the press, and waits until the
  // window has seen the release (an input keeps the keyboard instead). A
  // press the item did not take (a field being edited takes the first click
  // elsewhere) is tried again.
  bool click(const std::string& text, const std::string& window = "", std::size_t occurrence = 0) const {
    const auto give_up = std::chrono::steady_clock::now() + 90s;
    const auto left = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    };
    while (left() > 0ms) {
      const auto item = find(text, window, occurrence, left());
      if (!item) break;
      std::optional<LaidOut> now;
      // Whether the item is still where the pointer went, as the file says now.
      const auto in_place = [&] {
        now = find_now(text, window, occurrence);
        const auto& b = item->box;
        return now && now->box.x0 == b.x0 && now->box.y0 == b.y0 && now->box.x1 == b.x1 && now->box.y1 == b.y1;
      };
      const bool still = pointer_near(item->centre_x(), item->centre_y());
      xdotool("mousemove " + std::to_string(item->centre_x()) + " " + std::to_string(item->centre_y()));
      // Moved meanwhile (a banner came or went above it): start again.
      if (!eventually([&] { return !in_place() || now->hovered; }, left()) || !in_place() || !now->hovered) continue;
      if (still) std::this_thread::sleep_for(kLookFirst);
      xdotool("mousedown 1");
      // Held on the item where it was: it acts on the release. Moved first,
      // the press went elsewhere.
      const bool taken = eventually([&] { return !in_place() || now->pressed; }, 10s) && in_place() && now->pressed;
      xdotool("mouseup 1");
      if (!taken) continue;
      // Released: the button up, or gone with the window its release closed.
      if (eventually([&] { return !in_place() || !now->pressed || now->keyboard.has_value(); })) return true;
    }
    ADD_FAILURE() << "could not click '" << text << "'" << (window.empty() ? "" : " in " + window) << "\n"
                  << showing();
    return false;
  }
  // Types into the field that has the keyboard; done once the field holds
  // the typed characters (in place of its selection).
  bool type(const std::string& text) const {
    std::optional<LaidOut> field;
    if (!eventually([&] { return (field = editing()).has_value(); })) {
      ADD_FAILURE() << "no field has the keyboard to type into\n" << showing();
      return false;
    }
    const auto [length, selected] = *field->keyboard;
    const int wanted = length - selected + static_cast<int>(std::ranges::count_if(
                                               text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    xdotool("type --delay 40 -- " + quoted + "'");
    if (eventually([&] {
          const auto now = editing();
          return now && now->text == field->text && now->keyboard->first == wanted;
        })) {
      return true;
    }
    const auto now = editing();
    // The typed text itself stays out of the message: it may be a key.
    ADD_FAILURE() << "typed into " << field->text << ": wanted " << wanted << " characters, it holds "
                  << (now ? std::to_string(now->keyboard->first) + " in " + now->text : std::string("none"))
                  << "\n" << showing();
    return false;
  }
  // Clicks into the input `id`, then types once it has the keyboard.
  bool type_into(const std::string& id, const std::string& text, const std::string& window = "") const {
    if (!click(id, window)) return false;
    if (!eventually([&] {
          const auto now = editing();
          return now && now->text == id;
        })) {
      ADD_FAILURE() << "the field " << id << " never took the keyboard\n" << showing();
      return false;
    }
    return type(text);
  }
  // Holds `keys` down until `seen` (the program's sign that it took them):
  // the toolkit reads which keys are down once per frame.
  bool key(const std::string& keys, const std::function<bool()>& seen) const {
    xdotool("keydown " + keys);
    const bool taken = eventually(seen, 30s);
    xdotool("keyup " + keys);
    if (!taken) ADD_FAILURE() << "the window never took " << keys << "\n" << showing();
    return taken;
  }
  // Selects the whole text of the field that has the keyboard.
  bool select_all() const {
    return key("ctrl+a", [&] {
      const auto now = editing();
      return now && now->keyboard->second == now->keyboard->first;
    });
  }
  // The input being edited, if any.
  std::optional<LaidOut> editing() const {
    for (auto& item : layout()) {
      if (item.keyboard) return std::move(item);
    }
    return std::nullopt;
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
  std::optional<LaidOut> find_now(const std::string& text, const std::string& window, std::size_t occurrence) const {
    std::size_t seen = 0;
    for (auto& item : layout()) {
      if (item.text != text || (!window.empty() && item.window != window)) continue;
      if (seen++ == occurrence) return std::move(item);
    }
    return std::nullopt;
  }
  static void xdotool(const std::string& args) {
    const std::string command = "xdotool " + args;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  std::filesystem::path layout_;
};

}  // namespace orvo_app_test
