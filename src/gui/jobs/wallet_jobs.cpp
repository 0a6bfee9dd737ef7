/*
 * Starts the Wallets tab's jobs and takes back the export's result. Each job captures the shared
 * wallet manager, the notice slot, a reference to the window's clock and the refresh flag. It
 * holds the manager's lock for one call and sends any failure through report_failure. The export
 * works differently: it sets export_pending before it starts and posts an ExportOutcome to its own
 * slot. take_wallet_job_outcomes, called from the frame, then clears that flag, prints the outcome
 * and fills export_data for the dialog.
 */
#include "gui/jobs/wallet_jobs.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <utility>

#include "platform/log.hpp"
#include "platform/log_text.hpp"
#include "wallet/secret_string.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

using wallet_manager::SecretString;
using wallet_manager::WalletErrc;

// A failure the user caused from the window is shown there too, not only on
// standard output.
void report_failure(const ResultSlot<Notice>& slot, const Clock& clock, std::string line) {
  orvo_log::print_line(line);
  slot.post(Notice{Outcome::failure, std::move(line), clock.now()});
}

}  // namespace

void start_create_wallet(FullNodeWalletGUI& gui, std::string name) {
  // The clock is captured by reference, so it must outlive every job started here; the other
  // captures are copies.
  gui.start_job("create wallet", [wallets = gui.wallet_manager, name = std::move(name), slot = gui.last_sent_tx,
                                  &clock = gui.clock(), refresh = gui.refresh_request()](std::stop_token) {
    auto created = wallets->lock()->create_wallet(name);
    if (created) {
      orvo_log::println("✅ Wallet '{}' created successfully!", orvo_platform::log_text_unquoted(name));
      orvo_log::println("📍 Generated address: {}", created->address.text());
      orvo_log::println("💾 Wallet saved to disk");
    } else {
      report_failure(slot, clock, "❌ Failed to create wallet: " + created.error().message);
    }
    refresh->store(true);
  });
}

void start_import_wallet(FullNodeWalletGUI& gui, std::string name, std::string& private_key) {
  // Shared, so that the key lives in one place the job wipes, however often
  // the job itself is copied.
  auto key = std::make_shared<SecretString>(std::move(private_key));
  // A moved-from string may keep its characters, as short strings are copied rather than stolen,
  // so the caller's buffer is wiped too.
  wallet_manager::wipe(private_key);
  gui.start_job("import wallet", [wallets = gui.wallet_manager, name = std::move(name), key, slot = gui.last_sent_tx,
                                  &clock = gui.clock(), refresh = gui.refresh_request()](std::stop_token) {
    auto imported = wallets->lock()->import_wallet(name, key->view());
    *key = SecretString();
    // A key the store already holds still counts as success, but it is reported in the banner as a
    // notice rather than silently.
    if (imported && imported->already_held) {
      // No new card appears, and the wallet keeps the name it had: say why.
      const WalletInfo& wallet = imported->wallet;
      std::string line = fmt::format("✅ Wallet already in the store: {} ({})",
                                     orvo_platform::log_text_unquoted(wallet.name), wallet.address.text());
      orvo_log::print_line(line);
      orvo_log::println("💾 Wallet saved to disk");
      slot.post(Notice{Outcome::notice, std::move(line), clock.now()});
    } else if (imported) {
      orvo_log::println("✅ Wallet '{}' imported successfully!", orvo_platform::log_text_unquoted(name));
      orvo_log::println("📍 Address: {}", imported->wallet.address.text());
      orvo_log::println("💾 Wallet saved to disk");
    } else {
      report_failure(slot, clock, "❌ Failed to import wallet: " + imported.error().message);
    }
    refresh->store(true);
  });
}

void start_set_default_wallet(FullNodeWalletGUI& gui, std::string address) {
  gui.start_job("set default wallet", [wallets = gui.wallet_manager, address = std::move(address),
                                       slot = gui.last_sent_tx, &clock = gui.clock(),
                                       refresh = gui.refresh_request()](std::stop_token) {
    if (auto set = wallets->lock()->set_default_wallet(address); set) {
      orvo_log::println("✅ Default wallet set to: {}", address);
    } else {
      report_failure(slot, clock, "❌ Failed to set default wallet: " + set.error().message);
    }
    refresh->store(true);
  });
}

void start_export_private_key(FullNodeWalletGUI& gui, std::string address) {
  // This is set before start_job so the frame knows an export is under way. It is reset below if
  // the job could not start; otherwise take_wallet_job_outcomes clears it when the outcome
  // arrives.
  gui.export_pending = true;
  const bool started = gui.start_job(
      "export private key", [wallets = gui.wallet_manager, address, slot = gui.export_outcome](std::stop_token) {
        ExportOutcome outcome{.address = address};
        // Any exception from the store becomes kExportErrorText, which take_wallet_job_outcomes
        // later recognises by comparing the text.
        try {
          auto key = wallets->lock()->get_private_key(address);
          outcome.ok = key.has_value();
          if (key) {
            outcome.text = std::move(*key);
          } else {
            outcome.text = key.error().message;
            outcome.failure = key.error().kind;
          }
        } catch (...) {
          outcome.text = kExportErrorText;
        }
        slot.post(std::move(outcome));
      });
  if (!started) gui.export_pending = false;
}

void take_wallet_job_outcomes(FullNodeWalletGUI& gui) {
  // take empties the slot, so each posted outcome is handled once; with no outcome the frame
  // changes nothing.
  auto outcome = gui.export_outcome.take();
  if (!outcome) return;
  gui.export_pending = false;
  const std::string& address = outcome->address;
  if (outcome->ok) {
    orvo_log::println("🔑 Private Key for {}:", address);
    orvo_log::println("📍 Address: {}", address);
    orvo_log::println("📋 You can use this private key to import the wallet elsewhere");
  } else if (outcome->text == kExportErrorText) {
    orvo_log::println("❌ Failed to get private key for {}", address);
  } else {
    orvo_log::println("❌ Cannot export private key for {}: {}", address, outcome->text);
    // The advice fits only a file without a key: a key that does not open is
    // still the wallet's, and its funds are not to be given up for a new one.
    switch (outcome->failure) {
      case WalletErrc::no_private_key:
        orvo_log::println("💡 This wallet was created before private key storage was implemented.");
        orvo_log::println(
            "💡 You can create a new wallet to get a private key, or use the 'Generate Key Pair' button for testing.");
        break;
      case WalletErrc::key_not_opened:
        orvo_log::println("💡 {}", kKeyNotOpenedText);
        break;
      case WalletErrc::other:
        break;
    }
  }
  // The previous window's text may hold a key, so it is wiped before export_data is replaced.
  if (gui.export_data) wallet_manager::wipe(gui.export_data->text);
  gui.export_data = KeyWindowData{.address = address,
                                  .text = std::move(outcome->text),
                                  .failed = !outcome->ok,
                                  .public_key = std::nullopt,
                                  .failure = outcome->failure};
  // The window opens for failures as well, and the failed flag and failure kind tell it which
  // message to show.
  gui.show_export_dialog = true;
}

}  // namespace orvochain_fullnode_wallet::gui
