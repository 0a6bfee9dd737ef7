// Xlib stays in this file: its macros (None, Status, True...) would collide
// with names in the tests.
#include "gui/x_window_close.hpp"

#include <X11/Xlib.h>

namespace orvo_test {
namespace {

// Depth-first search by title: checks `parent`'s own name first, then descends into its children
// while `depth` is above zero, returning the first match or None. Called from the root with depth
// 2, it name-checks the root, its children and its grandchildren, but goes no deeper.
Window find_window_named(Display* display, Window parent, const std::string& title, int depth) {
  char* name = nullptr;
  if (XFetchName(display, parent, &name) != 0 && name != nullptr) {
    // The comparison is made before XFree because the name buffer is released next.
    const bool match = title == name;
    XFree(name);
    if (match) return parent;
  }
  if (depth == 0) return None;
  Window root = None;
  Window up = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return None;
  Window found = None;
  // `found == None` ends the loop at the first matching subtree.
  for (unsigned int i = 0; i < count && found == None; ++i) {
    found = find_window_named(display, children[i], title, depth - 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

bool request_window_close(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Window window = find_window_named(display, DefaultRootWindow(display), title, 2);
  if (window != None) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // Matches what a window manager sends for its close button: a WM_PROTOCOLS client message of
    // 32-bit format whose first data word is the WM_DELETE_WINDOW atom.
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    // Flushes before XCloseDisplay so the queued event leaves this connection.
    XFlush(display);
  }
  XCloseDisplay(display);
  return window != None;
}

}  // namespace orvo_test
