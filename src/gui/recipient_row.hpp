// The "To Address:" row that the Send Transaction and Transfer NFT windows share.
#pragma once

#include <string>
#include <string_view>

#include "gui/ui.hpp"

namespace orvochain_fullnode_wallet::gui {

// A label and a single-line input bound to `field`; `id` tells the windows' inputs apart.
void draw_recipient_row(Ui& ui, std::string_view id, std::string& field);

}  // namespace orvochain_fullnode_wallet::gui
