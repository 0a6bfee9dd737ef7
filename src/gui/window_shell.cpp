#include "gui/window_shell.hpp"

#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <GLFW/glfw3.h>

#include <fmt/format.h>

#include <chrono>
#include <deque>
#include <exception>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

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

// Keys and typed characters wait in one queue, in the order they came, and
// each frame hands the toolkit as many of them as it can tell apart: the
// toolkit reads a key's state once per frame, so a press and its release that
// both arrived between two frames (a quick tap while a frame is slow) would
// leave the key up and the tap lost. A frame stops before a second change of
// the same key, and takes no more characters once a key went down (the
// toolkit handles a frame's characters before its keys). The rest waits for
// the next frame.
struct InputEvent {
  bool character = false;
  int key = 0, scancode = 0, action = 0, mods = 0;  // a key event
  unsigned int codepoint = 0;                       // a character
};
// Past this many waiting events the queue is handed over whole: nothing waits
// without end behind a flood of input.
constexpr std::size_t kMaxWaitingInput = 256;

thread_local std::deque<InputEvent> waiting_input;
thread_local bool f5_went_down_this_frame = false;
thread_local bool f5_repeated_this_frame = false;  // the window system's auto-repeat of a held F5

void queue_key(GLFWwindow* /*window*/, int key, int scancode, int action, int mods) {
  waiting_input.push_back(InputEvent{.key = key, .scancode = scancode, .action = action, .mods = mods});
}

void queue_character(GLFWwindow* /*window*/, unsigned int codepoint) {
  waiting_input.push_back(InputEvent{.character = true, .codepoint = codepoint});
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

// Hands this frame's share of the waiting input to the platform backend.
void feed_input(GLFWwindow* window) {
  f5_went_down_this_frame = false;
  f5_repeated_this_frame = false;
  const bool flood = waiting_input.size() > kMaxWaitingInput;
  std::unordered_set<int> changed_keys;
  bool key_went_down = false;
  while (!waiting_input.empty()) {
    const InputEvent e = waiting_input.front();
    if (!flood) {
      if (e.character && key_went_down) break;
      if (!e.character && e.action != GLFW_REPEAT && changed_keys.contains(e.key)) break;
    }
    waiting_input.pop_front();
    if (e.character) {
      ImGui_ImplGlfw_CharCallback(window, e.codepoint);
      continue;
    }
    // A held key's repeats change nothing the toolkit reads: only F5 counts them.
    if (e.key == GLFW_KEY_F5 && e.action == GLFW_PRESS) f5_went_down_this_frame = true;
    if (e.key == GLFW_KEY_F5 && e.action == GLFW_REPEAT) f5_repeated_this_frame = true;
    if (e.action == GLFW_REPEAT) continue;
    changed_keys.insert(e.key);
    if (e.action == GLFW_PRESS && !is_modifier(e.key)) key_went_down = true;
    ImGui_ImplGlfw_KeyCallback(window, e.key, e.scancode, e.action, e.mods);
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
      glfwPollEvents();
      feed_input(window_);
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      ImGui::NewFrame();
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

  // The platform backend takes the mouse and focus events as they come; keys
  // and characters go through the queue above (feed_input).
  waiting_input.clear();
  f5_went_down_this_frame = false;
  f5_repeated_this_frame = false;
  teardown.platform_backend = ImGui_ImplGlfw_InitForOpenGL(teardown.window, /*install_callbacks=*/false);
  if (!teardown.platform_backend) return std::unexpected(std::string("Failed to set up window input"));
  glfwSetWindowFocusCallback(teardown.window, ImGui_ImplGlfw_WindowFocusCallback);
  glfwSetCursorEnterCallback(teardown.window, ImGui_ImplGlfw_CursorEnterCallback);
  glfwSetMouseButtonCallback(teardown.window, ImGui_ImplGlfw_MouseButtonCallback);
  glfwSetScrollCallback(teardown.window, ImGui_ImplGlfw_ScrollCallback);
  glfwSetKeyCallback(teardown.window, queue_key);
  glfwSetCharCallback(teardown.window, queue_character);
  teardown.renderer_backend = ImGui_ImplOpenGL3_Init("#version 330 core");
  if (!teardown.renderer_backend) return std::unexpected(std::string("Failed to set up the OpenGL 3 renderer"));

  try {
    FrameLoop(teardown.window, frame).run();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("the window stopped: {}", e.what()));
  } catch (...) {
    return std::unexpected(std::string("the window stopped"));
  }
  return {};
}

bool key_pressed(Key key, bool repeat) {
  switch (key) {
    case Key::f5:
      return f5_went_down_this_frame || (repeat && f5_repeated_this_frame);
  }
  return false;
}

}  // namespace orvochain_fullnode_wallet::gui
