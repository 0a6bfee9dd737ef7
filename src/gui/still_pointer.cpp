#include "gui/still_pointer.hpp"

namespace orvochain_fullnode_wallet::gui {

void StillPointer::begin_frame(double time, std::optional<Place> pointer, bool wheel_turned) {
  previous_pointer_ = pointer_;
  pointer_ = pointer;
  wheel_turned_ = wheel_turned;
  // The frame that drew the item has been shown by now: the user may have
  // seen it from here on, not before.
  if (under_.id != 0 && !under_.since) under_.since = time;
  // A wheel turn moves what lies under the pointer as a move of the pointer does.
  if (pressed_at_ && (wheel_turned || !pointer || !near(*pointer, *pressed_at_))) pressed_at_.reset();
  if (under_.by_itself && (wheel_turned || !pointer || !near(*pointer, under_.place))) under_.by_itself = false;
}

bool StillPointer::too_new(unsigned id, double earliest) const {
  if (id == 0) return false;
  // Not under the pointer as the last frame ended: it came in this one.
  if (id != under_.id) return came_by_itself();
  return under_.by_itself && earliest - under_.since.value_or(earliest) < hold_;
}

void StillPointer::end_frame(unsigned under_pointer, bool pressed) {
  // Told by where the pointer was before this frame's press.
  if (under_pointer != under_.id) {
    under_ = Arrival{under_pointer, under_pointer != 0 && came_by_itself(), pointer_.value_or(Place{}), std::nullopt};
  }
  if (pressed && pointer_) pressed_at_ = pointer_;
}

bool StillPointer::near(const Place& a, const Place& b) const {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy < still_distance_ * still_distance_;
}

bool StillPointer::came_by_itself() const {
  if (!pointer_ || wheel_turned_) return false;
  return pressed_at_.has_value() || previous_pointer_ == pointer_;
}

}  // namespace orvochain_fullnode_wallet::gui
