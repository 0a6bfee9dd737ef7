// A row of a label and the input it names, as the dialog windows' forms use it.
#pragma once

#include <string>
#include <string_view>

#include "gui/ui.hpp"

namespace orvochain_fullnode_wallet::gui {

void draw_labelled_input(Ui& ui, std::string_view label, std::string_view id, std::string& field,
                         const InputOptions& options = {});

}  // namespace orvochain_fullnode_wallet::gui
