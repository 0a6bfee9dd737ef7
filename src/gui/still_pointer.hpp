// Which item under the pointer is too new there to take a press.
//
// A click's action may put another item under a pointer that did not move: a
// button that replaces the one clicked, a row that slides left, a list that
// closes over what lay beneath it. A second click soon after (a double click
// at a relaxed pace) would act on what the user never saw, let alone aimed
// at. So an item that came under a still pointer takes a press only once the
// pointer has moved or `hold` seconds have passed since the item was on
// screen there. An item the pointer moved onto takes a press at once, and so
// do one that stays under it (the button a second click aims at again) and
// one the wheel scrolled there: the user's hand brought it, as a move does.
//
// The pointer counts as still while it stays within `still_distance` pixels
// of the last press (a hand moves it a little during a double click), and
// when it did not move at all since the frame before: an item that came
// under it then came there by itself. It has moved once it is that far from
// where it was when the item came.
#pragma once

#include <optional>

namespace orvochain_fullnode_wallet::gui {

class StillPointer {
 public:
  struct Place {
    double x = 0, y = 0;
    bool operator==(const Place&) const = default;
  };

  StillPointer(double hold, double still_distance) : hold_(hold), still_distance_(still_distance) {}

  // At the start of each frame: its time (seconds), the pointer's place
  // (none while the window has no pointer) and whether the wheel turned in it.
  void begin_frame(double time, std::optional<Place> pointer, bool wheel_turned = false);
  // Whether `id`, the item under the pointer in this frame, may not take a
  // press that came no earlier than `earliest` (seconds, the frames' clock).
  [[nodiscard]] bool too_new(unsigned id, double earliest) const;
  // At the end of each frame: the item under the pointer (0: none) and
  // whether a press came in this frame.
  void end_frame(unsigned under_pointer, bool pressed);

 private:
  [[nodiscard]] bool near(const Place& a, const Place& b) const;
  // Whether an item new under the pointer in this frame came there by itself.
  [[nodiscard]] bool came_by_itself() const;

  double hold_, still_distance_;
  std::optional<Place> pointer_, previous_pointer_;
  bool wheel_turned_ = false;  // in this frame
  std::optional<Place> pressed_at_;  // the last press, while the pointer stays near it
  // The item under the pointer as the last frame ended: whether it came by
  // itself (and the pointer has not moved since), where the pointer was
  // then, and the start of the first frame after the one that drew it there.
  struct Arrival {
    unsigned id = 0;
    bool by_itself = false;
    Place place;
    std::optional<double> since;
  };
  Arrival under_;
};

}  // namespace orvochain_fullnode_wallet::gui
