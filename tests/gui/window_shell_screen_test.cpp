// The window shell on a virtual display. The test runs itself again under
// xvfb-run; that copy opens the window, draws labels with pictographs, takes a
// screenshot of the display, closes the window the way a window manager does,
// opens a second one whose frame throws, and checks the pixels where each
// label of the first window stood. A quick tap of F5 between two frames counts
// as one press. A second test types into a field with taps that each fall
// within one frame, and a third clicks with clicks that each fall within one
// frame (after typing, also on a button drawn before the field). A fourth
// sends presses during slow frames: a press counts from the earliest it may
// have come, so a double click stays one and a button new under the pointer
// does not take a press that came right after it appeared.
#include <imgui.h>
#include <imgui_stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/child_process.hpp"
#include "gui/imgui_ui.hpp"
#include "gui/pictographs.hpp"
#include "gui/window_shell.hpp"
#include "gui/x_window_close.hpp"
#include "support/screenshot.hpp"
#include "support/temp_folder.hpp"

namespace gui = orvochain_fullnode_wallet::gui;

namespace {

using namespace std::chrono_literals;

// Set in the copy that runs on the virtual display: the folder for its files.
constexpr const char* kOnDisplayVar = "ORVO_TEST_SHELL_ON_DISPLAY";
constexpr const char* kTitle = "Shell check";
constexpr int kWidth = 1200;
constexpr int kHeight = 800;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr std::uint64_t kShotFrame = 5;
// A quick tap of F5 sent inside this frame: its press and release both arrive
// before the next frame.
constexpr std::uint64_t kTapFrame = 1;
// Bound for a tap that is never seen; the test fails then.
constexpr std::uint64_t kTapWaitFrames = 300;

std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

using orvo_test::Box;
using orvo_test::Rgb;
using orvo_test::Screenshot;

// A label drawn at a fixed place, in the style's text colour unless given one.
struct Label {
  std::string name;
  std::string text;
  ImVec2 at;
  std::optional<ImVec4> colour;
};

const std::vector<Label>& labels() {
  static const std::vector<Label> all{
      {"✅", "✅", {40, 40}, {}},
      {"⚠️", "⚠️", {100, 40}, {}},
      {"🔄", "🔄", {160, 40}, {}},
      {"💰", "💰", {220, 40}, {}},
      {"⛏️", "⛏️", {280, 40}, {}},
      {"✅ in red text", "✅", {340, 40}, ImVec4(1, 0, 0, 1)},
      {"text", "Height: 42 (network: 42)", {40, 100}, {}},
      {"with selector", "⚠️x", {40, 160}, {}},
      {"without selector", "⚠x", {240, 160}, {}},
      {"mixed", "🚀 OrvoChain Full Node Wallet  🔄 Refresh", {40, 220}, {}},
  };
  return all;
}

// The copy on the virtual display.
void run_on_display(const std::filesystem::path& dir) {
  std::map<std::string, Box> boxes;
  const auto png = dir / "screen.png";
  bool shot_taken = false;
  bool close_sent = false;
  std::uint64_t close_frame = 0;
  std::uint64_t last_frame = 0;
  bool tap_sent = false;
  int f5_frames = 0;
  auto shown = gui::run_window({kTitle, kWidth, kHeight}, [&](gui::Frame& frame) {
    last_frame = frame.number();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("labels", nullptr, ImGuiWindowFlags_NoDecoration);
    for (const Label& label : labels()) {
      ImGui::SetCursorScreenPos(label.at);
      if (label.colour) ImGui::PushStyleColor(ImGuiCol_Text, *label.colour);
      ImGui::TextUnformatted(gui::display_text(label.text).c_str());
      if (label.colour) ImGui::PopStyleColor();
      const ImVec2 min = ImGui::GetItemRectMin();
      const ImVec2 max = ImGui::GetItemRectMax();
      boxes[label.name] = {static_cast<int>(min.x), static_cast<int>(min.y), static_cast<int>(max.x),
                           static_cast<int>(max.y)};
    }
    ImGui::End();
    // A one-pixel frame along the window's inner edges shows where it lies.
    ImGui::GetForegroundDrawList()->AddRect(ImVec2(0, 0), ImVec2(kWidth, kHeight), IM_COL32(255, 0, 255, 255));
    if (gui::key_pressed(gui::Key::f5, /*repeat=*/false)) ++f5_frames;
    if (frame.number() == kTapFrame) {
      tap_sent = std::system(("xdotool search --name '^" + std::string(kTitle) + "$' key --window %1 F5").c_str()) == 0;
    }
    // The display shows the previous frame, which drew the same. The window
    // closes once the tap was seen (or waited for long enough).
    const bool tap_done = f5_frames > 0 || frame.number() > kShotFrame + kTapWaitFrames;
    if (!close_sent && frame.number() >= kShotFrame && tap_done) {
      shot_taken = std::system(("import -window root '" + png.string() + "'").c_str()) == 0;
      close_sent = orvo_test::request_window_close(kTitle);
      close_frame = frame.number();
    }
    // A bound for a close that never arrives; the test fails then.
    if (frame.number() > kShotFrame + kTapWaitFrames + 300) frame.close();
  });
  ASSERT_TRUE(shown.has_value()) << shown.error();
  ASSERT_TRUE(close_sent);
  EXPECT_LT(last_frame, close_frame + 30) << "the window did not close when asked";
  ASSERT_TRUE(shot_taken);
  ASSERT_TRUE(tap_sent);
  EXPECT_EQ(f5_frames, 1) << "a quick tap of F5 is one press, seen in one frame";

  // A second window in the same process works, and a frame that throws ends
  // it with an error instead of taking the process down.
  auto failed = gui::run_window({kTitle, kWidth, kHeight}, [](gui::Frame& frame) {
    if (frame.number() == 2) throw std::runtime_error("frame broke");
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("frame broke"), std::string::npos) << failed.error();

  auto shot = Screenshot::read(png, kScreenWidth, kScreenHeight);
  ASSERT_TRUE(shot.has_value());

  // The window's inner area sits at the display's corner with the asked size.
  const Rgb frame_colour{255, 0, 255};
  EXPECT_EQ(shot->at(0, 0), frame_colour);
  EXPECT_EQ(shot->at(kWidth - 1, kHeight - 1), frame_colour);
  EXPECT_NE(shot->at(kWidth, 0), frame_colour);

  for (const char* name : {"✅", "⚠️", "🔄", "💰", "⛏️"}) {
    SCOPED_TRACE(name);
    const Box& box = boxes.at(name);
    EXPECT_GE(box.x1 - box.x0, 10);
    EXPECT_GE(shot->count(box, [](Rgb p) { return p.coloured(); }), box.area() / 8);
  }
  // A coloured glyph keeps its colours in coloured text: the check stays green.
  const Box& red = boxes.at("✅ in red text");
  EXPECT_GE(shot->count(red, [](Rgb p) { return p.g > p.r + 30; }), red.area() / 8);

  const Box& text = boxes.at("text");
  EXPECT_GE(shot->count(text, [](Rgb p) { return p.bright_grey(); }), 40);
  EXPECT_EQ(shot->count(text, [](Rgb p) { return p.coloured(); }), 0);

  const Box& mixed = boxes.at("mixed");
  EXPECT_GE(shot->count(mixed, [](Rgb p) { return p.coloured(); }), 40);
  EXPECT_GE(shot->count(mixed, [](Rgb p) { return p.bright_grey(); }), 100);

  // U+FE0F takes no room and draws nothing: both labels are the same pixels.
  const Box& with = boxes.at("with selector");
  const Box& without = boxes.at("without selector");
  ASSERT_EQ(with.x1 - with.x0, without.x1 - without.x0);
  int differing = 0;
  for (int y = 0; y < with.y1 - with.y0; ++y) {
    for (int x = 0; x < with.x1 - with.x0; ++x) {
      differing += shot->at(with.x0 + x, with.y0 + y) == shot->at(without.x0 + x, without.y0 + y) ? 0 : 1;
    }
  }
  EXPECT_EQ(differing, 0);
}

// Runs the current test again under xvfb-run with `folder_var` naming a fresh
// folder, and expects the copy to pass.
void run_self_on_display(const char* folder_var) {
  const std::string xvfb_run = find_in_path("xvfb-run");
  if (xvfb_run.empty()) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup.sh installs it)";
  orvo_test::TempFolder dir;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // timeout(1) ends the whole group (xvfb-run, the server, the copy) should
  // anything hang; the copy normally finishes within seconds.
  orvo_test::ChildProcess child(find_in_path("timeout"),
                                {"-k", "5", "90", xvfb_run, "-a", "-s", "-screen 0 1280x800x24 -nolisten tcp", self,
                                 std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                                {{folder_var, dir.path().string()}, {"HOME", dir.path().string()}}, dir.path(),
                                "display");
  const auto status = child.wait_for_exit(120s);
  EXPECT_EQ(status, 0) << child.out() << child.err();
  EXPECT_NE(child.err().find("🖥️ Window shown"), std::string::npos) << child.err();
}

TEST(WindowShellOnScreen, DrawsPictographsInColourBesideTextSeesAQuickKeyTapAndClosesLikeAWindow) {
  if (const char* dir = std::getenv(kOnDisplayVar)) {
    run_on_display(dir);
    return;
  }
  run_self_on_display(kOnDisplayVar);
}

constexpr const char* kKeysOnDisplayVar = "ORVO_TEST_KEY_TAPS_ON_DISPLAY";
constexpr const char* kKeysTitle = "Key taps";
// Keys: one multi-line field. Each step sends its keys from inside a frame,
// so every press and its release arrive between the same two frames, as a
// quick tap during a slow frame does; the field must still see each of them,
// in the order they came. A held F5 repeats.

// Frames a step may take before its text must show; the step fails then.
constexpr std::uint64_t kStepFrames = 300;
// The field has the keyboard from this frame on.
constexpr std::uint64_t kFirstStepFrame = 3;

struct Step {
  const char* name;
  std::string xdotool;  // arguments after "xdotool"; the window is %1
  std::string text;     // the field's text once the keys were handled
};

const std::vector<Step>& steps() {
  static const std::vector<Step> all{
      {"typed characters", "type --window %1 --delay 0 abcde", "abcde"},
      {"Backspace", "key --window %1 BackSpace", "abcd"},
      {"the same key twice", "key --window %1 BackSpace BackSpace", "ab"},
      {"Left, then Delete", "key --window %1 Left Delete", "a"},
      {"characters after a key", "key --window %1 BackSpace x y", "xy"},
      {"Enter", "key --window %1 Return z", "xy\nz"},
      {"Ctrl+A, then Delete", "key --window %1 ctrl+a Delete", ""},
  };
  return all;
}

std::string xdotool_on_keys_window(const std::string& args) {
  return "xdotool search --name '^" + std::string(kKeysTitle) + "$' " + args;
}

void run_keys_on_display() {
  std::string field;
  std::size_t step = 0;
  std::uint64_t step_sent_at = 0;
  bool sent = false;
  std::vector<std::string> seen;  // the text each step left, for the failure message
  // F5 held down: the window system repeats it.
  bool f5_held = false, f5_released = false;
  int f5_presses = 0, f5_frames_with_repeats = 0;
  std::uint64_t f5_since = 0;

  auto shown = gui::run_window({kKeysTitle, 600, 300}, [&](gui::Frame& frame) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 300));
    ImGui::Begin("keys", nullptr, ImGuiWindowFlags_NoDecoration);
    if (frame.number() < kFirstStepFrame) ImGui::SetKeyboardFocusHere();
    ImGui::InputTextMultiline("##field", &field, ImVec2(500, 200));
    ImGui::End();

    if (gui::key_pressed(gui::Key::f5, /*repeat=*/false)) ++f5_presses;
    if (gui::key_pressed(gui::Key::f5, /*repeat=*/true)) ++f5_frames_with_repeats;
    if (frame.number() < kFirstStepFrame) return;

    if (step < steps().size()) {
      const Step& s = steps()[step];
      if (!sent) {
        sent = std::system(xdotool_on_keys_window(s.xdotool).c_str()) == 0;
        step_sent_at = frame.number();
        if (!sent) frame.close();
        return;
      }
      if (field == s.text || frame.number() > step_sent_at + kStepFrames) {
        seen.push_back(field);
        ++step;
        sent = false;
      }
      return;
    }
    if (!f5_held) {
      // Through the X server's own input (not sent to the window), so that it
      // repeats the held key: the window has the keyboard first.
      f5_held = std::system(xdotool_on_keys_window("windowfocus %1 mousemove --window %1 50 50 keydown F5").c_str()) == 0;
      f5_since = frame.number();
      if (!f5_held) frame.close();
      return;
    }
    // Held until it repeated in a few frames (or long enough to have).
    if (!f5_released && (f5_frames_with_repeats >= 4 || frame.number() > f5_since + 2 * kStepFrames)) {
      f5_released = std::system(xdotool_on_keys_window("keyup F5").c_str()) == 0;
      frame.close();
    }
  });
  ASSERT_TRUE(shown.has_value()) << shown.error();
  ASSERT_EQ(seen.size(), steps().size()) << "xdotool failed at step " << seen.size();
  for (std::size_t i = 0; i < steps().size(); ++i) {
    EXPECT_EQ(seen[i], steps()[i].text) << steps()[i].name;
  }
  ASSERT_TRUE(f5_released);
  EXPECT_EQ(f5_presses, 1) << "holding F5 is one press";
  EXPECT_GE(f5_frames_with_repeats, 4) << "the repeats of a held F5 count";
}

TEST(WindowShellOnScreen, EveryKeyTapWithinOneFrameReachesTheFieldInOrderAndHeldF5Repeats) {
  if (std::getenv(kKeysOnDisplayVar) != nullptr) {
    run_keys_on_display();
    return;
  }
  run_self_on_display(kKeysOnDisplayVar);
}

constexpr const char* kClicksOnDisplayVar = "ORVO_TEST_CLICKS_ON_DISPLAY";
constexpr const char* kClicksTitle = "Clicks";
// Clicks: a field and two buttons. Each step rests the pointer on "Take" (and
// gives the field the keyboard when it types), then sends its input from
// inside one frame, as a quick hand during a slow frame does; every click must
// still act where it was pressed and after whatever was typed before it. The
// toolkit hands a press to a button when it draws it: a button drawn before
// the field would take the keyboard from it before the field read the last
// characters, were they handed over in the same frame as the click.
struct ClickStep {
  const char* name;
  bool typing;          // the field has the keyboard first
  bool buttons_first;   // the buttons are drawn before the field
  // xdotool commands (arguments after "xdotool"), sent at once after the
  // pointer came to rest; {other} is the place of "Other".
  std::vector<std::string> xdotool;
  std::vector<std::string> clicks;  // button and the field's text then, per click, in order
};

const std::vector<ClickStep>& click_steps() {
  static const std::vector<ClickStep> all{
      {"typed characters, then a click", true, false, {"type --delay 0 10", "click 1"}, {"Take:10"}},
      {"typed characters, then a click on a button drawn before the field", true, true,
       {"type --delay 0 10", "click 1"}, {"Take:10"}},
      {"a click, then a move away", false, false, {"click 1 mousemove --window %1 {other}"}, {"Take:"}},
      {"two clicks", false, false, {"click --repeat 2 --delay 0 1"}, {"Take:", "Take:"}},
  };
  return all;
}

std::string xdotool_on_clicks_window(const std::string& args) {
  return "xdotool search --name '^" + std::string(kClicksTitle) + "$' " + args;
}

std::string centre_of(const Box& box) {
  return std::to_string((box.x0 + box.x1) / 2) + " " + std::to_string((box.y0 + box.y1) / 2);
}

std::string with_place(std::string args, const std::string& name, const std::string& place) {
  for (std::size_t at = args.find(name); at != std::string::npos; at = args.find(name)) {
    args.replace(at, name.size(), place);
  }
  return args;
}

void run_clicks_on_display() {
  std::string field;
  std::vector<std::string> clicks;
  std::vector<std::vector<std::string>> seen;  // the clicks of each step
  std::size_t step = 0;
  bool pointed = false, sent = false, field_active = false;
  std::uint64_t pointed_at = 0, sent_at = 0;
  Box take{}, other{};

  auto shown = gui::run_window({kClicksTitle, 600, 300}, [&](gui::Frame& frame) {
    const ClickStep* s = step < click_steps().size() ? &click_steps()[step] : nullptr;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 300));
    ImGui::Begin("clicks", nullptr, ImGuiWindowFlags_NoDecoration);
    const auto draw_field = [&] {
      ImGui::SetCursorScreenPos(ImVec2(20, 20));
      ImGui::SetNextItemWidth(200);
      if (s != nullptr && s->typing && !sent && !field_active) ImGui::SetKeyboardFocusHere();
      ImGui::InputText("##field", &field);
      field_active = ImGui::IsItemActive();
    };
    const auto box_of_item = [] {
      return Box{static_cast<int>(ImGui::GetItemRectMin().x), static_cast<int>(ImGui::GetItemRectMin().y),
                 static_cast<int>(ImGui::GetItemRectMax().x), static_cast<int>(ImGui::GetItemRectMax().y)};
    };
    bool take_hovered = false;
    const auto draw_buttons = [&] {
      ImGui::SetCursorScreenPos(ImVec2(20, 100));
      if (ImGui::Button("Take", ImVec2(120, 40))) clicks.push_back("Take:" + field);
      take_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
      take = box_of_item();
      ImGui::SetCursorScreenPos(ImVec2(300, 100));
      if (ImGui::Button("Other", ImVec2(120, 40))) clicks.push_back("Other:" + field);
      other = box_of_item();
    };
    if (s != nullptr && s->buttons_first) {
      draw_buttons();
      draw_field();
    } else {
      draw_field();
      draw_buttons();
    }
    ImGui::End();

    if (frame.number() < kFirstStepFrame) return;
    if (s == nullptr) {
      frame.close();
      return;
    }
    if (!pointed) {
      field.clear();
      const std::string rest_on_take = "windowfocus %1 mousemove --window %1 " + centre_of(take);
      pointed = std::system(xdotool_on_clicks_window(rest_on_take).c_str()) == 0;
      pointed_at = frame.number();
      if (!pointed) frame.close();
      return;
    }
    if (!sent) {
      // At rest on "Take", the field with the keyboard when the step types.
      const bool ready = take_hovered && (field_active || !s->typing);
      if (!ready && frame.number() <= pointed_at + kStepFrames) return;
      if (!ready) {
        seen.push_back({"(never at rest on Take)"});
        ++step;
        pointed = false;
        return;
      }
      clicks.clear();
      sent = std::ranges::all_of(s->xdotool, [&](const std::string& args) {
        return std::system(xdotool_on_clicks_window(with_place(args, "{other}", centre_of(other))).c_str()) == 0;
      });
      sent_at = frame.number();
      if (!sent) frame.close();
      return;
    }
    if (clicks.size() >= s->clicks.size() || frame.number() > sent_at + kStepFrames) {
      seen.push_back(clicks);
      ++step;
      pointed = sent = false;
    }
  });
  ASSERT_TRUE(shown.has_value()) << shown.error();
  ASSERT_EQ(seen.size(), click_steps().size()) << "xdotool failed at step " << seen.size();
  for (std::size_t i = 0; i < click_steps().size(); ++i) {
    EXPECT_EQ(seen[i], click_steps()[i].clicks) << click_steps()[i].name;
  }
}

TEST(WindowShellOnScreen, EveryClickWithinOneFrameActsWherePressedAndAfterWhatWasTypedBeforeIt) {
  if (std::getenv(kClicksOnDisplayVar) != nullptr) {
    run_clicks_on_display();
    return;
  }
  run_self_on_display(kClicksOnDisplayVar);
}

constexpr const char* kSlowOnDisplayVar = "ORVO_TEST_SLOW_FRAME_PRESSES_ON_DISPLAY";
constexpr const char* kSlowTitle = "Slow frames";
// Presses during slow frames, on the window's own buttons (ImGuiUi): "Take"
// stays where it is; a click on "Replace" puts "New" in its place after a
// while, as a job's outcome does. The frame callback sleeps and sends clicks
// itself, so it knows when each press came.
//  1. A double click whose second press comes 150 ms after the first, during
//     a frame that lasts 850 ms: the toolkit is told a double click, the
//     press counts from before it came, and "Take" acts on both presses.
//  2. "Replace" clicked; "New" comes under the pointer 0.4 s later (no double
//     click then). Its first frame on screen sleeps 100 ms, sends a click and
//     sleeps 700 ms more: that press came within the half second in which
//     "New" takes none, so it does not act. A click once it has been there
//     long enough does.
constexpr double kReplaceAfter = 0.4;

enum class SlowStep {
  rest_on_take,
  first_click,
  double_click,
  second_press_seen,
  rest_on_replace,
  click_replace,
  new_shown,
  new_on_screen,
  early_press_seen,
  late_click,
  late_click_seen,
  done,
};

std::string xdotool_on_slow_window(const std::string& args) {
  return "xdotool search --name '^" + std::string(kSlowTitle) + "$' " + args;
}

void run_slow_frames_on_display() {
  gui::ImGuiUi ui;
  SlowStep step = SlowStep::rest_on_take;
  std::uint64_t step_since = 0;
  int take_clicks = 0, new_clicks = 0;
  std::optional<double> replaced_at;  // toolkit time of the click on "Replace"
  bool new_drawn = false;
  double first_press_frame = 0;  // toolkit time of the frame that took the first press
  std::optional<bool> told_double;
  std::optional<double> second_came_after;
  double early_seen_at = 0;  // toolkit time of the frame that took the early press
  Box take{}, replace{};
  std::string failed;

  auto shown = gui::run_window({kSlowTitle, 600, 300}, [&](gui::Frame& frame) {
    ui.begin_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 300));
    ImGui::Begin("slow", nullptr, ImGuiWindowFlags_NoDecoration);
    const auto box_of_item = [] {
      return Box{static_cast<int>(ImGui::GetItemRectMin().x), static_cast<int>(ImGui::GetItemRectMin().y),
                 static_cast<int>(ImGui::GetItemRectMax().x), static_cast<int>(ImGui::GetItemRectMax().y)};
    };
    const gui::ButtonOptions size{.min_width = 120, .min_height = 40};
    ImGui::SetCursorScreenPos(ImVec2(20, 100));
    if (ui.button("Take", size)) ++take_clicks;
    const bool take_hovered = ImGui::IsItemHovered();
    take = box_of_item();
    ImGui::SetCursorScreenPos(ImVec2(300, 100));
    new_drawn = replaced_at && ImGui::GetTime() >= *replaced_at + kReplaceAfter;
    bool replace_hovered = false;
    if (!new_drawn) {
      if (ui.button("Replace", size) && !replaced_at) replaced_at = ImGui::GetTime();
      replace_hovered = ImGui::IsItemHovered();
    } else if (ui.button("New", size)) {
      ++new_clicks;
    }
    replace = box_of_item();
    ImGui::End();
    ui.end_frame();

    const ImGuiIO& io = ImGui::GetIO();
    const auto send = [&](const std::string& args) {
      if (std::system(xdotool_on_slow_window(args).c_str()) != 0) failed = "xdotool " + args;
    };
    const auto next = [&](SlowStep s) {
      step = s;
      step_since = frame.number();
    };
    if (frame.number() < kFirstStepFrame) return;
    if (!failed.empty() || frame.number() > step_since + kStepFrames) {
      if (failed.empty()) failed = "stuck at step " + std::to_string(static_cast<int>(step));
      frame.close();
      return;
    }
    switch (step) {
      case SlowStep::rest_on_take:
        send("windowfocus %1 mousemove --window %1 " + centre_of(take));
        next(SlowStep::first_click);
        break;
      case SlowStep::first_click:
        if (!take_hovered) break;
        send("click 1");
        next(SlowStep::double_click);
        break;
      case SlowStep::double_click:
        if (!io.MouseClicked[0]) break;
        first_press_frame = ImGui::GetTime();
        std::this_thread::sleep_for(150ms);
        send("click 1");
        std::this_thread::sleep_for(700ms);
        next(SlowStep::second_press_seen);
        break;
      case SlowStep::second_press_seen:
        if (!io.MouseClicked[0]) break;
        told_double = io.MouseDoubleClicked[0];
        second_came_after = ImGui::GetTime() - gui::left_press_age();
        next(SlowStep::rest_on_replace);
        break;
      case SlowStep::rest_on_replace:
        if (frame.number() < step_since + 10) break;  // the second click's release is in
        send("mousemove --window %1 " + centre_of(replace));
        next(SlowStep::click_replace);
        break;
      case SlowStep::click_replace:
        if (!replace_hovered) break;
        send("click 1");
        next(SlowStep::new_shown);
        break;
      case SlowStep::new_shown:
        if (new_drawn) next(SlowStep::new_on_screen);
        break;
      case SlowStep::new_on_screen:
        std::this_thread::sleep_for(100ms);
        send("click 1");
        std::this_thread::sleep_for(700ms);
        next(SlowStep::early_press_seen);
        break;
      case SlowStep::early_press_seen:
        if (!io.MouseClicked[0]) break;
        early_seen_at = ImGui::GetTime();
        next(SlowStep::late_click);
        break;
      case SlowStep::late_click:
        // Long after that press was read, so surely no double click with it.
        if (ImGui::GetTime() < early_seen_at + 0.6) break;
        send("click 1");
        next(SlowStep::late_click_seen);
        break;
      case SlowStep::late_click_seen:
        if (new_clicks > 0 || frame.number() > step_since + 60) next(SlowStep::done);
        break;
      case SlowStep::done:
        frame.close();
        break;
    }
  });
  ASSERT_TRUE(shown.has_value()) << shown.error();
  ASSERT_TRUE(failed.empty()) << failed;
  ASSERT_TRUE(told_double.has_value());
  EXPECT_TRUE(*told_double) << "the slow frame split the double click";
  ASSERT_TRUE(second_came_after.has_value());
  EXPECT_LE(*second_came_after, first_press_frame + 0.15) << "the second press counts from after it came";
  EXPECT_EQ(take_clicks, 2);
  EXPECT_EQ(new_clicks, 1) << "the press that came right after \"New\" appeared acted, or a later one did not";
}

TEST(WindowShellOnScreen, PressesDuringSlowFramesCountFromWhenTheyMayHaveCome) {
  if (std::getenv(kSlowOnDisplayVar) != nullptr) {
    run_slow_frames_on_display();
    return;
  }
  run_self_on_display(kSlowOnDisplayVar);
}

}  // namespace
