// Rows of a name and its value that the tabs share.
#pragma once

#include <cstdint>
#include <string_view>

#include "gui/ui.hpp"

namespace orvochain_fullnode_wallet::gui {

// "Local Height:" and the number beside it.
void draw_value_row(Ui& ui, std::string_view name, std::uint64_t value);
// "Mining Status:" and "Active" in green or "Inactive" in red beside it.
void draw_state_row(Ui& ui, std::string_view name, bool on, std::string_view on_text, std::string_view off_text);

}  // namespace orvochain_fullnode_wallet::gui
