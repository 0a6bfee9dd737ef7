// Whether a press of a mouse button is the second of a double click, told by
// when the presses came rather than by the frames that took them.
//
// The window learns of input only when it polls the window system, once per
// frame: a press read by one poll came after the poll before began, and by
// the moment it was read. A frame that takes long (a job's outcome applied, a
// slow driver) stretches that span, so the frames' clock would count a double
// click at 150 ms as two single clicks, and the second press would act on
// whatever the first one's action put under the pointer.
#pragma once

namespace orvochain_fullnode_wallet::gui {

// When and where a press came: after `after` and no later than `by` (seconds,
// one clock), at (x, y) in window pixels.
struct PressStamp {
  double after = 0, by = 0;
  double x = 0, y = 0;
};

// Whether `later` may have come within `time` seconds of `earlier` and
// lies within `distance` pixels of it: then it counts as the second press of a
// double click (as does a third quick press after that one).
[[nodiscard]] bool is_double_press(const PressStamp& earlier, const PressStamp& later, double time, double distance);

}  // namespace orvochain_fullnode_wallet::gui
