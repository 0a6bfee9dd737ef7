// The dialog windows, one file each. The frame calls each while its open flag
// is set, in this order; each shows its floating window (title, size, its
// title-bar close bound to the flag), draws its body, and acts on the requests
// its buttons made in this frame.
#pragma once

#include "gui/state.hpp"
#include "gui/ui.hpp"

namespace orvochain_fullnode_wallet::gui {

void show_send_window(FullNodeWalletGUI& gui, Ui& ui);               // send_window.cpp
void show_export_window(FullNodeWalletGUI& gui, Ui& ui);             // export_window.cpp
void show_deploy_window(FullNodeWalletGUI& gui, Ui& ui);             // deploy_window.cpp
void show_create_collection_window(FullNodeWalletGUI& gui, Ui& ui);  // create_collection_window.cpp
void show_mint_window(FullNodeWalletGUI& gui, Ui& ui);               // mint_window.cpp
void show_storage_settings_window(FullNodeWalletGUI& gui, Ui& ui);   // storage_settings_window.cpp
void show_success_window(FullNodeWalletGUI& gui, Ui& ui);            // success_window.cpp
void show_transfer_nft_window(FullNodeWalletGUI& gui, Ui& ui);       // transfer_nft_window.cpp
void show_burn_nft_window(FullNodeWalletGUI& gui, Ui& ui);           // burn_nft_window.cpp

// After a collection or mint job succeeded: clears the inputs that still hold
// what it was sent (a form edited meanwhile keeps the new text).
void clear_sent_collection_form(FullNodeWalletGUI& gui, const CollectionForm& sent);  // create_collection_window.cpp
void clear_sent_mint_form(FullNodeWalletGUI& gui, const MintForm& sent);              // mint_window.cpp

}  // namespace orvochain_fullnode_wallet::gui
