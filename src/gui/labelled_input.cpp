/*
 * Draws a label and its text input side by side in one row, which ScopedRow closes when the
 * function returns.
 */
#include "gui/labelled_input.hpp"

namespace orvochain_fullnode_wallet::gui {

void draw_labelled_input(Ui& ui, std::string_view label, std::string_view id, std::string& field,
                         const InputOptions& options) {
  ScopedRow row(ui);
  ui.label(label);
  ui.text_input(id, field, options);
}

}  // namespace orvochain_fullnode_wallet::gui
