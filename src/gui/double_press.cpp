#include "gui/double_press.hpp"

namespace orvochain_fullnode_wallet::gui {

bool is_double_press(const PressStamp& earlier, const PressStamp& later, double time, double distance) {
  // The least time that can lie between them: a slow frame may only make a
  // double click of it, never two single clicks.
  const double least_gap = later.after - earlier.by;
  const double dx = later.x - earlier.x, dy = later.y - earlier.y;
  return least_gap < time && dx * dx + dy * dy < distance * distance;
}

}  // namespace orvochain_fullnode_wallet::gui
