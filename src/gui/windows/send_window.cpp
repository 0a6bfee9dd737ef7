// The Send Transaction window: a recipient and an amount in ORVO for the
// wallet whose card opened it. "Send" checks both and starts the send job.
#include "core/amount_text.hpp"
#include "gui/jobs/send_job.hpp"
#include "gui/labelled_input.hpp"
#include "gui/recipient_row.hpp"
#include "gui/windows/dialog_windows.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

using orvochain_core::AmountTextErrc;
using orvochain_core::u128;

constexpr u128 kMaximumAmount = 1'000'000'000 * orvochain_core::kUnitsPerOrvo;
constexpr std::string_view kLimit = "❌ Amount exceeds maximum limit (1 billion ORVO)";

// The refusal goes to standard output and stays in the window under the form.
void refuse(FullNodeWalletGUI& gui, std::string line) {
  orvo_log::print_line(line);
  gui.send_refusal = std::move(line);
}

// Checks the inputs in order and refuses at the first failure; starts the job
// and empties the form when all pass.
void send_clicked(FullNodeWalletGUI& gui) {
  if (!gui.send_from_address) return;
  if (gui.send_to_address.empty() || gui.send_amount.empty()) {
    refuse(gui, "❌ Send transaction: missing to address or amount");
    return;
  }
  // A blank before or after the number makes it no number, as the user may
  // not see it.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  if (blank(gui.send_amount.front()) || blank(gui.send_amount.back())) {
    refuse(gui, "❌ Invalid amount format: " + gui.send_amount);
    return;
  }
  const auto amount = orvochain_core::parse_orvo_amount(gui.send_amount);
  if (!amount) {
    // Too many decimals, signs, exponents, inf and nan are no decimal amount;
    // zero and amounts past the range are out of range.
    const AmountTextErrc kind = amount.error().kind;
    if (kind == AmountTextErrc::not_a_number || kind == AmountTextErrc::too_many_decimals) {
      refuse(gui, "❌ Invalid amount format: " + gui.send_amount);
    } else {
      refuse(gui, std::string(kLimit));
    }
    return;
  }
  if (*amount > kMaximumAmount) {
    refuse(gui, std::string(kLimit));
    return;
  }
  auto to = orvochain_crypto::Address::from_hex(gui.send_to_address);
  if (!to) {
    refuse(gui, "❌ Invalid to address: " + gui.send_to_address);
    return;
  }
  const std::string& from = *gui.send_from_address;
  orvo_log::println("🔧 Sending {} ORVO ({} wei) from {} to {}", orvochain_core::format_orvo_amount(*amount),
                    orvochain_core::to_decimal(*amount), from, to->text());
  if (!start_send_transaction(gui, SendRequest{orvochain_crypto::Address::from(from), *to, *amount})) return;
  gui.send_from_address.reset();
  gui.send_to_address.clear();
  gui.send_amount.clear();
  gui.send_refusal.clear();
  gui.show_send_dialog = false;
}

void draw_send_body(FullNodeWalletGUI& gui, Ui& ui) {
  if (!gui.send_from_address) return;
  ui.label("From: " + *gui.send_from_address);
  draw_recipient_row(ui, "send_to_address", gui.send_to_address);
  draw_labelled_input(ui, "Amount (ORVO):", "send_amount", gui.send_amount);
  ui.separator();
  {
    ScopedRow row(ui);
    if (ui.button("Cancel")) gui.show_send_dialog = false;
    if (ui.button("Send")) send_clicked(gui);
  }
  if (!gui.send_refusal.empty()) {
    ui.label(gui.send_refusal, {.colour = colours::kRed, .wrap = true, .keep_in_view = true});
  }
}

}  // namespace

void show_send_window(FullNodeWalletGUI& gui, Ui& ui) {
  // Wider than the toolkit would open it, so a whole address fits its field.
  const FloatingWindowOptions options{.title = "💸 Send Transaction", .id = "send", .initial_width = 520};
  if (ui.begin_window(options, gui.show_send_dialog)) draw_send_body(gui, ui);
  ui.end_window();
}

}  // namespace orvochain_fullnode_wallet::gui
