/*
 * Draws the label and the input together while a ScopedRow is alive.
 */
#include "gui/recipient_row.hpp"

namespace orvochain_fullnode_wallet::gui {

void draw_recipient_row(Ui& ui, std::string_view id, std::string& field) {
  ScopedRow row(ui);
  ui.label("To Address:");
  ui.text_input(id, field);
}

}  // namespace orvochain_fullnode_wallet::gui
