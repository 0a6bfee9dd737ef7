// Closes a window on an X display the way a window manager's close button
// does, for window tests on a virtual display that runs no window manager.
// (xdotool's windowclose destroys the window and windowkill cuts the client's
// connection; a real program dies of either rather than closing.)
#pragma once

#include <string>

namespace orvo_test {

// Sends WM_DELETE_WINDOW to the window titled `title` on $DISPLAY. False when
// the display cannot be opened or holds no such window.
[[nodiscard]] bool request_window_close(const std::string& title);

}  // namespace orvo_test
