/*
 * Draws one row holding a name label and, beside it, either a decimal number or one of two texts,
 * green when the flag is set and red otherwise.
 */
#include "gui/status_rows.hpp"

#include <fmt/format.h>

namespace orvochain_fullnode_wallet::gui {

void draw_value_row(Ui& ui, std::string_view name, std::uint64_t value) {
  ScopedRow row(ui);
  ui.label(name);
  ui.label(fmt::format("{}", value));
}

void draw_state_row(Ui& ui, std::string_view name, bool on, std::string_view on_text, std::string_view off_text) {
  ScopedRow row(ui);
  ui.label(name);
  if (on) {
    ui.coloured(on_text, colours::kGreen);
  } else {
    ui.coloured(off_text, colours::kRed);
  }
}

}  // namespace orvochain_fullnode_wallet::gui
