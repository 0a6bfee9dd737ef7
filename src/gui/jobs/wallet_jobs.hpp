// The Wallets tab's jobs: wallet creation, import, default choice and key
// export. Each holds the wallet manager's lock for its one store operation
// (which derives a key meanwhile) and reports on standard output. Creation,
// import and the default choice ask for a refresh when they end, so the
// wallet list follows without a pause; the export posts its outcome for the
// frame to show in the Export Private Key window.
#pragma once

#include <string>
#include <string_view>

#include "gui/state.hpp"

namespace orvochain_fullnode_wallet::gui {

void start_create_wallet(FullNodeWalletGUI& gui, std::string name);
// Takes `private_key` over: the caller's text is wiped once the job holds it,
// and the job wipes its copy when it ends. Neither ever prints it.
void start_import_wallet(FullNodeWalletGUI& gui, std::string name, std::string& private_key);
void start_set_default_wallet(FullNodeWalletGUI& gui, std::string address);
void start_export_private_key(FullNodeWalletGUI& gui, std::string address);
// The Export Private Key window's text when the export job ended without a
// result (it failed outside the wallet store).
inline constexpr std::string_view kExportErrorText = "Error retrieving private key";
// Said of a failed export when the wallet's file holds a key that this run's
// master password does not open.
inline constexpr std::string_view kKeyNotOpenedText = "The master password does not open this wallet's key.";

// The frame's step for these jobs: an export's outcome fills the Export
// Private Key window and opens it.
void take_wallet_job_outcomes(FullNodeWalletGUI& gui);

}  // namespace orvochain_fullnode_wallet::gui
