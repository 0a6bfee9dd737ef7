// The Wallets tab: wallet creation and a throw-away key pair, import from a
// private key, and one card per wallet with its balance and actions.
#include <fmt/format.h>

#include <chrono>

#include "core/amount_text.hpp"
#include "crypto/address.hpp"
#include "crypto/hex.hpp"
#include "crypto/signature.hpp"
#include "gui/jobs/wallet_jobs.hpp"
#include "gui/views/tab_views.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"
#include "wallet/secret_string.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

// Room for a pasted key, so the field's text is not moved (and left behind)
// while it grows.
constexpr std::size_t kKeyFieldCapacity = 256;

// This check mirrors create_wallet's, so an empty name only logs, and the field keeps its text.
void create_wallet_clicked(FullNodeWalletGUI& gui) {
  const std::string name = gui.new_wallet_name;
  orvo_log::println("🔘 Create button clicked! Wallet name: '{}'", orvo_platform::log_text_unquoted(name));
  orvo_log::println("🔍 Button click detected in GUI event loop");
  // Blanks count as a name.
  if (name.empty()) {
    orvo_log::println("⚠️ Wallet name is empty!");
    return;
  }
  orvo_log::println("🔧 Calling create_wallet()...");
  create_wallet(gui, name);
  orvo_log::println("✅ create_wallet() completed");
}

// A key pair that no wallet keeps: shown in the key window (never printed).
void generate_key_pair(FullNodeWalletGUI& gui) {
  // Any earlier window text is wiped before export_data is replaced, on success and on failure
  // alike.
  orvo_log::println("🔑 Generating new key pair...");
  auto generated = orvochain_crypto::KeyPair::generate();
  if (gui.export_data) wallet_manager::wipe(gui.export_data->text);
  if (!generated) {
    const std::string error = generated.error().message();
    orvo_log::println("❌ Failed to generate key pair: {}", error);
    const std::string reason = "Failed to generate key pair: " + error;
    // On failure the key window shows the reason with failed set and no address or public key.
    gui.export_data = KeyWindowData{.address = "", .text = reason, .failed = true, .public_key = std::nullopt};
    gui.show_export_dialog = true;
    return;
  }
  auto& key_pair = *generated;
  const auto address = orvochain_crypto::Address::from_public_key(key_pair.public_key);
  const std::string public_key = orvochain_crypto::to_hex(key_pair.public_key);
  gui.export_data = KeyWindowData{.address = address.text(),
                                  .text = orvochain_crypto::to_hex(key_pair.secret_key),
                                  .failed = false,
                                  .public_key = public_key};
  // The raw secret bytes are wiped only after their hex copy is in export_data; only the address
  // and public key reach the log.
  wallet_manager::wipe(std::span<std::uint8_t>(key_pair.secret_key));
  gui.show_export_dialog = true;
  orvo_log::println("🔑 Generated Key Pair:");
  orvo_log::println("📍 Address: {}", address.text());
  orvo_log::println("🔓 Public Key: {}", public_key);
  orvo_log::println("📋 You can use the private key to import this wallet elsewhere");
}

void draw_create_section(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("Create New Wallet");
  {
    ScopedRow row(ui);
    ui.label("Name:");
    ui.text_input("new_wallet_name", gui.new_wallet_name);
    if (ui.button("Create")) create_wallet_clicked(gui);
  }
  ui.separator();
  ScopedRow row(ui);
  if (ui.button("🔑 Generate Key Pair")) generate_key_pair(gui);
  ui.label("(For testing - generates a random key pair)");
}

// Not from the key: the import's time, which tells imports apart well enough.
std::string imported_wallet_name() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return fmt::format("Imported_{:08}", seconds % 100'000'000);
}

void draw_import_section(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("Import Wallet");
  ScopedRow row(ui);
  ui.label("Private Key:");
  // Reserving before text_input keeps the buffer from reallocating while a key is pasted.
  if (gui.import_private_key.capacity() < kKeyFieldCapacity) gui.import_private_key.reserve(kKeyFieldCapacity);
  ui.text_input("import_private_key", gui.import_private_key, {.masked = true});
  // The button is drawn every frame; an empty key field makes the click do nothing.
  if (!ui.button("Import") || gui.import_private_key.empty()) return;
  orvo_log::println("🔧 import_wallet() called");
  // The key field itself is not cleared here; only the UI's record of typed text is dropped
  // afterwards.
  start_import_wallet(gui, imported_wallet_name(), gui.import_private_key);
  ui.forget_typed_text();
}

void draw_wallet_actions(FullNodeWalletGUI& gui, Ui& ui, const WalletInfo& wallet) {
  const std::string& address = wallet.address.text();
  ScopedRow row(ui, /*wrap=*/true);
  // Short-circuit evaluation keeps the button from being drawn at all for the default wallet.
  if (!wallet.is_default && ui.button("Set as Default")) {
    orvo_log::println("🔧 set_default_wallet() called for address: {}", address);
    start_set_default_wallet(gui, address);
  }
  // Sending from the staking wallet is blocked; any other wallet can still send.
  if (gui.is_staking && gui.staking_wallet == address) {
    ui.button("🔒 Send (Staked)", {.enabled = false});
    ui.coloured("⚠️ Cannot send while staking", colours::kYellow);
  } else if (ui.button("Send")) {
    orvo_log::println("🔧 send_from_wallet() called for address: {}", address);
    gui.send_from_address = address;
    // Opening Send resets the recipient, amount and refusal, so an earlier attempt's entries do
    // not carry over.
    gui.show_send_dialog = true;
    gui.send_to_address.clear();
    gui.send_amount.clear();
    gui.send_refusal.clear();
  }
  // Disabled while any export is pending, for every card.
  if (ui.button("🔑 Export Key", {.enabled = !gui.export_pending})) {
    orvo_log::println("🔑 Exporting private key for address: {}", address);
    start_export_private_key(gui, address);
  }
}

void draw_wallet_card(FullNodeWalletGUI& gui, Ui& ui, const WalletInfo& wallet) {
  {
    ScopedRow row(ui);
    // A long name is cut to one line; the address below is shown in full.
    ui.label(wallet.name, {.max_lines = 1});
    if (wallet.is_default) ui.coloured("Default", colours::kGreen);
  }
  ui.label("Address: " + wallet.address.text());
  ui.label("Balance: " + orvochain_core::format_orvo_fixed(wallet.balance, 4) + " ORVO");
  draw_wallet_actions(gui, ui, wallet);
}

void draw_wallet_list(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("Your Wallets");
  ScopedScrollArea scroll(ui, "wallet_list");
  // A copy: an action may change the list while the cards are drawn.
  const std::vector<WalletInfo> wallets = gui.wallets;
  for (const auto& wallet : wallets) {
    // Ids come from the address, so wallets with equal names keep separate widgets.
    ScopedId id(ui, wallet.address.text());
    ScopedGroupFrame frame(ui);
    draw_wallet_card(gui, ui, wallet);
  }
}

}  // namespace

void create_wallet(FullNodeWalletGUI& gui, const std::string& name) {
  orvo_log::println("🔧 create_wallet() called with name: '{}'", orvo_platform::log_text_unquoted(name));
  if (name.empty()) {
    orvo_log::println("❌ Wallet name is empty in create_wallet()");
    return;
  }
  // The name field is cleared only after the job starts; an empty name leaves the field as it was.
  start_create_wallet(gui, name);
  gui.new_wallet_name.clear();
}

void draw_wallets_view(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("💼 Wallets");
  {
    ScopedGroupFrame frame(ui);
    draw_create_section(gui, ui);
  }
  ui.separator();
  {
    ScopedGroupFrame frame(ui);
    draw_import_section(gui, ui);
  }
  ui.separator();
  // This last frame lives until the function returns, so the wallet list is drawn inside it.
  ScopedGroupFrame frame(ui);
  draw_wallet_list(gui, ui);
}

}  // namespace orvochain_fullnode_wallet::gui
