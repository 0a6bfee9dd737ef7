// The views of the central panel's tabs, one file each; the frame draws the
// one of the current tab after the banner. Each draws from the state and
// starts jobs through FullNodeWalletGUI::start_job.
#pragma once

#include <string>

#include "gui/state.hpp"
#include "gui/ui.hpp"

namespace orvochain_fullnode_wallet::gui {

void draw_dashboard_view(FullNodeWalletGUI& gui, Ui& ui);  // dashboard_view.cpp
void draw_wallets_view(FullNodeWalletGUI& gui, Ui& ui);    // wallets_view.cpp
void draw_mining_view(FullNodeWalletGUI& gui, Ui& ui);     // mining_view.cpp
void draw_network_view(FullNodeWalletGUI& gui, Ui& ui);    // network_view.cpp
void draw_mempool_view(FullNodeWalletGUI& gui, Ui& ui);    // mempool_view.cpp
void draw_explorer_view(FullNodeWalletGUI& gui, Ui& ui);   // explorer_view.cpp
// What the Wallets tab's "Create" runs for a name it let through: starts the
// creation job and empties the name field; an empty name starts nothing
// (wallets_view.cpp).
void create_wallet(FullNodeWalletGUI& gui, const std::string& name);
// The Explorer's row of NFT collections and contracts, drawn after its blocks
// (explorer_nft_row.cpp).
void draw_explorer_nft_row(FullNodeWalletGUI& gui, Ui& ui);

}  // namespace orvochain_fullnode_wallet::gui
