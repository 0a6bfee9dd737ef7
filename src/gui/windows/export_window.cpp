// The Export Private Key window: a wallet's exported key (or why the export
// failed), or a key pair just generated. The key is wiped from the state as
// soon as the window closes, by its button or its title bar.
#include "gui/jobs/wallet_jobs.hpp"
#include "gui/windows/dialog_windows.hpp"
#include "platform/log.hpp"
#include "wallet/secret_string.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

void draw_address_section(const KeyWindowData& data, Ui& ui) {
  ui.heading("Address:");
  ui.label(data.address);
  if (data.public_key) {
    ui.heading("Public Key:");
    ui.label(*data.public_key);
  }
}

void draw_key_section(const KeyWindowData& data, Ui& ui) {
  ui.heading("Private Key:");
  if (data.failed && data.text == kExportErrorText) {
    // Not a key: none of the key's advice applies.
    ui.coloured(data.text, colours::kRed);
    return;
  }
  if (data.failed) {
    ui.coloured("Private key not available", colours::kRed);
    // The advice for a file without a key would have the user give up a wallet
    // whose key is there but does not open under this master password.
    if (data.failure == wallet_manager::WalletErrc::no_private_key) {
      ui.label("This wallet was created before private key storage was implemented.");
      ui.label("You can create a new wallet to get a private key.");
    } else if (data.failure == wallet_manager::WalletErrc::key_not_opened) {
      ui.label(kKeyNotOpenedText);
    }
    ui.label(data.text, {.colour = colours::kRed, .wrap = true});  // the store's reason
    return;
  }
  ui.label(data.text, {.secret = true});
  ui.label("⚠️ Keep this private key secure and never share it!");
  if (data.public_key) {
    ui.label("This key pair is in no wallet: import it to keep it.");
  } else {
    ui.label("You can use this private key to import the wallet elsewhere.");
  }
}

void draw_buttons(FullNodeWalletGUI& gui, const KeyWindowData& data, Ui& ui) {
  ScopedRow row(ui);
  // Shown on a failed export too, where there is nothing to copy.
  if (ui.button("Copy Private Key") && !data.failed) {
    ui.set_clipboard(data.text);
    orvo_log::println("📋 Private key copied to clipboard");
  }
  if (ui.button("Close")) gui.show_export_dialog = false;
}

void draw_export_body(FullNodeWalletGUI& gui, Ui& ui) {
  if (!gui.export_data) return;
  const KeyWindowData& data = *gui.export_data;
  ui.heading("Wallet Private Key Information");
  {
    ScopedGroupFrame frame(ui);
    draw_address_section(data, ui);
  }
  ui.separator();
  {
    ScopedGroupFrame frame(ui);
    draw_key_section(data, ui);
  }
  ui.separator();
  draw_buttons(gui, data, ui);
}

}  // namespace

void show_export_window(FullNodeWalletGUI& gui, Ui& ui) {
  const bool generated = gui.export_data && gui.export_data->public_key;
  const FloatingWindowOptions options{.title = generated ? "🔑 Generated Key Pair" : "🔑 Export Private Key",
                                      .id = "export",
                                      .initial_width = 640};
  if (ui.begin_window(options, gui.show_export_dialog)) draw_export_body(gui, ui);
  ui.end_window();
  if (!gui.show_export_dialog && gui.export_data) {
    wallet_manager::wipe(gui.export_data->text);
    gui.export_data.reset();
  }
}

}  // namespace orvochain_fullnode_wallet::gui
