#include "gui/window_shell.hpp"

#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <GLFW/glfw3.h>

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <deque>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include "gui/double_press.hpp"
#include "gui/fonts.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

constexpr std::string_view kTarget = "orvochain_fullnode_wallet::gui";

// Under a virtual display (and with some drivers) the swap interval does not
// hold, and an unpaced loop would spin a core; frames are paced to this period
// whenever the swap returns early.
constexpr auto kFramePeriod = std::chrono::microseconds(1'000'000 / 60);

// The toolkit hides new auto-sized windows for their first frame while it
// measures them; the third frame is the first that shows what the callback drew.
constexpr std::uint64_t kShownAfterFrames = 3;

// GLFW reports failures through a callback on the failing thread.
thread_local std::string glfw_error;

void record_glfw_error(int /*code*/, const char* description) { glfw_error = description != nullptr ? description : ""; }

// Keys, typed characters, mouse buttons, the wheel, the pointer's moves and
// the window's focus wait in one queue, in the order they came, and each frame
// hands the toolkit as many of them as it can tell apart. The toolkit reads a
// key's or a button's state once per frame, so a press and its release that
// both arrived between two frames (a quick tap or click while a frame is
// slow) would leave it up and the press lost; and it reads the pointer's place
// once per frame, so a click must reach it with the place where it happened.
// It also handles a frame's characters before its keys, and a click when the
// clicked item is drawn, which may come before the field being typed into is:
// a click sharing a frame with typing could take the field's keyboard before
// the characters typed ahead of it were read. So a frame's share ends
//  - before a second change of the same key or the same mouse button;
//  - before a character once a key went down;
//  - before a mouse button change once keys or characters were taken, and
//    before a key or character once a mouse button changed;
//  - before the pointer moves, enters or leaves, or a click or wheel turn
//    elsewhere, once a button or the wheel acted at a place;
//  - before a focus change once anything was taken, and right after it (the
//    toolkit forgets the keys held when the window loses the focus).
// The rest waits for the next frame. A press also keeps when it came (between
// the poll that read it and the one before), so that a double click is told
// by the presses' times, not by the frames that took them (double_press.hpp).
struct InputEvent {
  enum class Kind { key, character, button, move, enter, scroll, focus };
  Kind kind = Kind::key;
  int code = 0, scancode = 0, action = 0, mods = 0;  // key: a key; button: a mouse button
  unsigned int codepoint = 0;                        // character
  double x = 0, y = 0;                               // the pointer's place (move, button, scroll)
  double dx = 0, dy = 0;                             // scroll
  bool on = false;                                   // enter: the pointer came in; focus: focused
  double after = 0, by = 0;                          // button: when it came (glfwGetTime)
};
// Past this many waiting events the queue is handed over whole: nothing waits
// without end behind a flood of input.
constexpr std::size_t kMaxWaitingInput = 256;

struct PointerPlace {
  double x = 0, y = 0;
  bool operator==(const PointerPlace&) const = default;
};

thread_local std::deque<InputEvent> waiting_input;
thread_local PointerPlace latest_pointer;  // as the window system last reported it
// What the toolkit is told of the pointer, as of the events handed over so
// far: its place (none before the first pointer event: the backend's own
// reading stands) and the buttons held.
thread_local std::optional<PointerPlace> fed_pointer;
thread_local std::array<bool, ImGuiMouseButton_COUNT> fed_buttons{};
// The start of the poll before the current one: what the current poll reads
// came after it.
thread_local double previous_poll_start = 0;
thread_local double current_poll_start = 0;
// Each mouse button's last press, and whether the press handed over in this
// frame is the second of a double click (the toolkit is told so).
thread_local std::array<std::optional<PressStamp>, ImGuiMouseButton_COUNT> last_presses;
thread_local std::array<bool, ImGuiMouseButton_COUNT> double_pressed{};
// The left button's press handed over in this frame: the earliest it may have
// come, and that many seconds before the toolkit's time of the frame.
thread_local std::optional<double> left_press_after;
thread_local double left_press_age_now = 0;
thread_local bool f5_went_down_this_frame = false;
thread_local bool f5_repeated_this_frame = false;  // the window system's auto-repeat of a held F5

void queue_key(GLFWwindow* /*window*/, int key, int scancode, int action, int mods) {
  waiting_input.push_back(
      InputEvent{.kind = InputEvent::Kind::key, .code = key, .scancode = scancode, .action = action, .mods = mods});
}

void queue_character(GLFWwindow* /*window*/, unsigned int codepoint) {
  waiting_input.push_back(InputEvent{.kind = InputEvent::Kind::character, .codepoint = codepoint});
}

void queue_button(GLFWwindow* /*window*/, int button, int action, int mods) {
  waiting_input.push_back(InputEvent{.kind = InputEvent::Kind::button,
                                     .code = button,
                                     .action = action,
                                     .mods = mods,
                                     .x = latest_pointer.x,
                                     .y = latest_pointer.y,
                                     .after = previous_poll_start,
                                     .by = glfwGetTime()});
}

void queue_move(GLFWwindow* /*window*/, double x, double y) {
  latest_pointer = {x, y};
  // Only the last of several moves in a row matters.
  if (!waiting_input.empty() && waiting_input.back().kind == InputEvent::Kind::move) {
    waiting_input.back().x = x;
    waiting_input.back().y = y;
    return;
  }
  waiting_input.push_back(InputEvent{.kind = InputEvent::Kind::move, .x = x, .y = y});
}

void queue_enter(GLFWwindow* /*window*/, int entered) {
  waiting_input.push_back(InputEvent{.kind = InputEvent::Kind::enter, .on = entered != 0});
}

void queue_scroll(GLFWwindow* /*window*/, double dx, double dy) {
  waiting_input.push_back(
      InputEvent{.kind = InputEvent::Kind::scroll, .x = latest_pointer.x, .y = latest_pointer.y, .dx = dx, .dy = dy});
}

void queue_focus(GLFWwindow* /*window*/, int focused) {
  waiting_input.push_back(InputEvent{.kind = InputEvent::Kind::focus, .on = focused != 0});
}

bool is_modifier(int key) {
  switch (key) {
    case GLFW_KEY_LEFT_SHIFT: case GLFW_KEY_RIGHT_SHIFT:
    case GLFW_KEY_LEFT_CONTROL: case GLFW_KEY_RIGHT_CONTROL:
    case GLFW_KEY_LEFT_ALT: case GLFW_KEY_RIGHT_ALT:
    case GLFW_KEY_LEFT_SUPER: case GLFW_KEY_RIGHT_SUPER:
      return true;
    default:
      return false;
  }
}

bool is_tracked_button(int button) { return button >= 0 && button < ImGuiMouseButton_COUNT; }

// One frame's share of the waiting input, as it is taken.
class FrameShare {
 public:
  // Whether `e` can join this frame (the rules above).
  [[nodiscard]] bool admits(const InputEvent& e) const {
    using Kind = InputEvent::Kind;
    if (focus_changed_) return false;
    switch (e.kind) {
      case Kind::character:
        return !key_went_down_ && !button_changed_;
      case Kind::key:
        // A held key's repeats change nothing the toolkit reads.
        return e.action == GLFW_REPEAT || (!changed_keys_.contains(e.code) && !button_changed_);
      case Kind::button:
        if (typed_ || !at(e)) return false;
        return !is_tracked_button(e.code) || !changed_buttons_[static_cast<std::size_t>(e.code)];
      case Kind::scroll:
        return at(e);
      case Kind::move:
      case Kind::enter:
        return !pinned_;
      case Kind::focus:
        return !taken_any_;
    }
    return false;
  }

  void take(const InputEvent& e) {
    using Kind = InputEvent::Kind;
    taken_any_ = true;
    switch (e.kind) {
      case Kind::character:
        typed_ = true;
        break;
      case Kind::key:
        if (e.action == GLFW_REPEAT) break;
        typed_ = true;
        changed_keys_.insert(e.code);
        if (e.action == GLFW_PRESS && !is_modifier(e.code)) key_went_down_ = true;
        break;
      case Kind::button:
        button_changed_ = true;
        if (is_tracked_button(e.code)) changed_buttons_[static_cast<std::size_t>(e.code)] = true;
        pinned_ = PointerPlace{e.x, e.y};
        break;
      case Kind::scroll:
        pinned_ = PointerPlace{e.x, e.y};
        break;
      case Kind::move:
      case Kind::enter:
        break;
      case Kind::focus:
        focus_changed_ = true;
        break;
    }
  }

 private:
  // Whether a click or wheel turn at `e`'s place leaves the pointer where
  // this frame's earlier ones acted.
  [[nodiscard]] bool at(const InputEvent& e) const { return !pinned_ || *pinned_ == PointerPlace{e.x, e.y}; }

  std::unordered_set<int> changed_keys_;
  std::array<bool, ImGuiMouseButton_COUNT> changed_buttons_{};
  bool key_went_down_ = false;  // other than a modifier
  bool typed_ = false;          // a key changed or a character came
  bool button_changed_ = false;
  std::optional<PointerPlace> pinned_;  // where a button or the wheel acted
  bool focus_changed_ = false;
  bool taken_any_ = false;
};

// Hands one taken event to the toolkit or its platform backend.
void hand_over(GLFWwindow* window, const InputEvent& e) {
  using Kind = InputEvent::Kind;
  switch (e.kind) {
    case Kind::character:
      ImGui_ImplGlfw_CharCallback(window, e.codepoint);
      return;
    case Kind::key:
      // Only F5 counts a held key's repeats.
      if (e.code == GLFW_KEY_F5 && e.action == GLFW_PRESS) f5_went_down_this_frame = true;
      if (e.code == GLFW_KEY_F5 && e.action == GLFW_REPEAT) f5_repeated_this_frame = true;
      if (e.action != GLFW_REPEAT) ImGui_ImplGlfw_KeyCallback(window, e.code, e.scancode, e.action, e.mods);
      return;
    case Kind::button:
      if (is_tracked_button(e.code)) {
        const auto i = static_cast<std::size_t>(e.code);
        fed_buttons[i] = e.action == GLFW_PRESS;
        if (e.action == GLFW_PRESS) {
          // Each press against the one before it: a third quick press counts
          // as well, and cannot reach what the first one's action uncovered.
          const PressStamp press{e.after, e.by, e.x, e.y};
          const ImGuiIO& io = ImGui::GetIO();
          double_pressed[i] = last_presses[i] && is_double_press(*last_presses[i], press, io.MouseDoubleClickTime,
                                                                 io.MouseDoubleClickMaxDist);
          last_presses[i] = press;
          if (e.code == GLFW_MOUSE_BUTTON_LEFT && !left_press_after) left_press_after = e.after;
        }
      }
      fed_pointer = PointerPlace{e.x, e.y};
      return;
    case Kind::move:
      fed_pointer = PointerPlace{e.x, e.y};
      return;
    case Kind::enter:
      ImGui_ImplGlfw_CursorEnterCallback(window, e.on ? 1 : 0);
      return;
    case Kind::scroll:
      fed_pointer = PointerPlace{e.x, e.y};
      ImGui_ImplGlfw_ScrollCallback(window, e.dx, e.dy);
      return;
    case Kind::focus:
      ImGui_ImplGlfw_WindowFocusCallback(window, e.on ? 1 : 0);
      return;
  }
}

// Hands this frame's share of the waiting input over (before the backend's
// new frame).
void feed_input(GLFWwindow* window) {
  f5_went_down_this_frame = false;
  f5_repeated_this_frame = false;
  double_pressed.fill(false);
  left_press_after.reset();
  left_press_age_now = 0;
  const bool flood = waiting_input.size() > kMaxWaitingInput;
  FrameShare share;
  while (!waiting_input.empty()) {
    const InputEvent e = waiting_input.front();
    if (!flood && !share.admits(e)) break;
    waiting_input.pop_front();
    share.take(e);
    hand_over(window, e);
  }
}

// The backend's new frame reads the pointer's place and buttons as they are
// now; the toolkit is told them as of the events handed over instead.
void feed_pointer() {
  ImGuiIO& io = ImGui::GetIO();
  for (std::size_t i = 0; i < fed_buttons.size(); ++i) io.MouseDown[i] = fed_buttons[i];
  // The backend leaves the place unset while the pointer is outside the
  // window and the window lacks the focus.
  if (fed_pointer && ImGui::IsMousePosValid(&io.MousePos)) {
    io.MousePos = ImVec2(static_cast<float>(fed_pointer->x), static_cast<float>(fed_pointer->y));
  }
}

// The toolkit's new frame tells a double click by its frames' clock; it is
// told instead by when the presses came (each frame takes one press of a
// button at most).
void feed_double_clicks() {
  ImGuiIO& io = ImGui::GetIO();
  for (std::size_t i = 0; i < double_pressed.size(); ++i) {
    if (io.MouseClicked[i]) io.MouseDoubleClicked[i] = double_pressed[i];
  }
}

std::string with_glfw_error(std::string_view what) {
  return glfw_error.empty() ? std::string(what) : fmt::format("{}: {}", what, glfw_error);
}

// Undoes, in reverse order, whatever part of the set-up succeeded. GLFW itself
// stays initialised until the process ends: terminating it closes the display
// connection, which unloads the Mesa driver while its globals still point at
// memory it allocated, and leak checkers then report that memory as lost. A
// later window reuses the initialised library.
struct Teardown {
  GLFWwindow* window = nullptr;
  ImGuiContext* previous_context = nullptr;
  ImGuiContext* context = nullptr;
  bool platform_backend = false;
  bool renderer_backend = false;

  Teardown() = default;
  Teardown(const Teardown&) = delete;
  Teardown& operator=(const Teardown&) = delete;
  ~Teardown() {
    if (renderer_backend) ImGui_ImplOpenGL3_Shutdown();
    if (platform_backend) ImGui_ImplGlfw_Shutdown();
    if (context != nullptr) {
      ImGui::DestroyContext(context);
      ImGui::SetCurrentContext(previous_context);
    }
    if (window != nullptr) glfwDestroyWindow(window);
  }
};

}  // namespace

class FrameLoop {
 public:
  FrameLoop(GLFWwindow* window, const FrameCallback& callback) : window_(window), callback_(callback) {}

  void run() {
    auto next = std::chrono::steady_clock::now();
    while (!glfwWindowShouldClose(window_) && !frame_.close_) {
      previous_poll_start = current_poll_start;
      current_poll_start = glfwGetTime();
      glfwPollEvents();
      feed_input(window_);
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      // Read after the backend read the clock for the toolkit's time, so the
      // age reaches back at least to when the press may have come.
      if (left_press_after) left_press_age_now = glfwGetTime() - *left_press_after;
      feed_pointer();
      ImGui::NewFrame();
      feed_double_clicks();
      callback_(frame_);
      ImGui::Render();

      int width = 0;
      int height = 0;
      glfwGetFramebufferSize(window_, &width, &height);
      glViewport(0, 0, width, height);
      glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      glfwSwapBuffers(window_);

      if (++frame_.number_ == kShownAfterFrames) orvo_log::info(kTarget, "🖥️ Window shown");
      next += kFramePeriod;
      const auto now = std::chrono::steady_clock::now();
      if (next > now) {
        std::this_thread::sleep_until(next);
      } else {
        next = now;  // a slow frame does not earn a burst of fast ones
      }
    }
  }

 private:
  GLFWwindow* window_;
  const FrameCallback& callback_;
  Frame frame_;
};

std::expected<void, std::string> run_window(const WindowOptions& options, const FrameCallback& frame) {
  glfw_error.clear();
  glfwSetErrorCallback(record_glfw_error);
  Teardown teardown;
  if (glfwInit() != GLFW_TRUE) return std::unexpected(with_glfw_error("Failed to initialize GLFW"));

  teardown.previous_context = ImGui::GetCurrentContext();
  teardown.context = ImGui::CreateContext();
  ImGui::SetCurrentContext(teardown.context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of the window is kept between runs
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  // Dialog windows and drop-down lists are opaque: the tab behind them would
  // otherwise show through their text.
  ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w = 1.0f;
  ImGui::GetStyle().Colors[ImGuiCol_PopupBg].w = 1.0f;
  auto fonts = load_fonts(*io.Fonts, FontFiles::system());
  if (!fonts) return std::unexpected(fonts.error());
  for (const std::string& warning : *fonts) orvo_log::warn(kTarget, "⚠️ {}", warning);

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  teardown.window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (teardown.window == nullptr) return std::unexpected(with_glfw_error("Failed to create the window"));
  glfwMakeContextCurrent(teardown.window);
  glfwSwapInterval(1);

  // All input goes through the queue above (feed_input); the platform backend
  // is handed each event in its frame.
  waiting_input.clear();
  fed_pointer.reset();
  fed_buttons.fill(false);
  last_presses.fill(std::nullopt);
  double_pressed.fill(false);
  previous_poll_start = current_poll_start = glfwGetTime();
  glfwGetCursorPos(teardown.window, &latest_pointer.x, &latest_pointer.y);
  f5_went_down_this_frame = false;
  f5_repeated_this_frame = false;
  teardown.platform_backend = ImGui_ImplGlfw_InitForOpenGL(teardown.window, /*install_callbacks=*/false);
  if (!teardown.platform_backend) return std::unexpected(std::string("Failed to set up window input"));
  glfwSetWindowFocusCallback(teardown.window, queue_focus);
  glfwSetCursorEnterCallback(teardown.window, queue_enter);
  glfwSetCursorPosCallback(teardown.window, queue_move);
  glfwSetMouseButtonCallback(teardown.window, queue_button);
  glfwSetScrollCallback(teardown.window, queue_scroll);
  glfwSetKeyCallback(teardown.window, queue_key);
  glfwSetCharCallback(teardown.window, queue_character);
  teardown.renderer_backend = ImGui_ImplOpenGL3_Init("#version 330 core");
  if (!teardown.renderer_backend) return std::unexpected(std::string("Failed to set up the OpenGL 3 renderer"));

  // Nothing of this window's presses outlives it.
  struct ForgetPress {
    ~ForgetPress() {
      left_press_after.reset();
      left_press_age_now = 0;
    }
  } forget_press;
  try {
    FrameLoop(teardown.window, frame).run();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("the window stopped: {}", e.what()));
  } catch (...) {
    return std::unexpected(std::string("the window stopped"));
  }
  return {};
}

double left_press_age() { return left_press_age_now; }

bool key_pressed(Key key, bool repeat) {
  switch (key) {
    case Key::f5:
      return f5_went_down_this_frame || (repeat && f5_repeated_this_frame);
  }
  return false;
}

}  // namespace orvochain_fullnode_wallet::gui
