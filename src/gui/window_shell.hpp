// The desktop window shell: one native window with an OpenGL 3.3 context and
// the immediate-mode toolkit on top, redrawn continuously until it is closed.
//
// Everything here runs on the calling thread, which must be the process's main
// thread (the windowing system requires it). Every string handed to the toolkit
// goes through `display_text` (pictographs.hpp) first; the fonts are those of
// fonts.hpp, chosen with `font(TextStyle)`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace orvochain_fullnode_wallet::gui {

struct WindowOptions {
  std::string title;
  int width = 1200;  // inner size, in screen coordinates
  int height = 800;
};

// What the frame callback may ask of the shell.
class Frame {
 public:
  // Ends the loop once this frame has been shown, as a closed window does.
  void close() noexcept { close_ = true; }
  [[nodiscard]] bool closing() const noexcept { return close_; }
  // 0 for the first frame.
  [[nodiscard]] std::uint64_t number() const noexcept { return number_; }

 private:
  friend class FrameLoop;
  bool close_ = false;
  std::uint64_t number_ = 0;
};

// Called once per frame, between the toolkit's new frame and its rendering: it
// issues the frame's toolkit calls. The next frame follows at once (at most
// about 60 per second), so state changes show without any input.
using FrameCallback = std::function<void(Frame&)>;

// Opens the window, runs frames until the window is closed (title bar or
// window manager) or the callback calls `Frame::close`, then closes it. Input
// reaches the toolkit in the order it came; a press counts as the second of a
// double click by when it came, however long the frames in between took
// (double_press.hpp).
// Once the first frames are on screen it logs the info record "🖥️ Window shown"
// (target orvochain_fullnode_wallet::gui); process tests wait for it.
// An error text when the window system, the window, its OpenGL context or every
// text font cannot be set up (no display, for instance), or when the callback
// throws; nothing is left open then. A missing pictograph font is only a warning.
[[nodiscard]] std::expected<void, std::string> run_window(const WindowOptions& options, const FrameCallback& frame);

// How long before the toolkit's time of this frame (ImGui::GetTime) the left
// mouse button's press handed over in this frame may have come, in seconds:
// a slow frame before the press makes it long. 0 without such a press or
// outside the window's frames. Call from the frame callback.
[[nodiscard]] double left_press_age();

enum class Key { f5 };

// Whether `key` went down in this frame's share of the input (a press released
// before this frame counts too: its release waits for the next frame); with
// `repeat`, the window system's auto-repeat of a held key counts as well. Call
// from the frame callback.
[[nodiscard]] bool key_pressed(Key key, bool repeat);

}  // namespace orvochain_fullnode_wallet::gui
