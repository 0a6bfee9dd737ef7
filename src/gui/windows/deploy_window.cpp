// The Deploy Smart Contract window. Its buttons only set this frame's requests;
// after the window is drawn the requests are applied: Cancel resets and closes,
// Deploy checks the value (exact ORVO, sent in base units) and the gas limit,
// starts the deployment job and resets and closes. A refused input keeps the
// window open and says why there and in the banner.
#include <fmt/format.h>

#include <limits>
#include <string>

#include "core/amount_text.hpp"
#include "gui/jobs/deploy_contract_job.hpp"
#include "gui/labelled_input.hpp"
#include "gui/number_text.hpp"
#include "gui/windows/dialog_windows.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

constexpr std::string_view kDefaultBytecode = "0x608060405234801561001057600080fd5b50";
constexpr std::string_view kDefaultGasLimit = "3000000";

struct DeployRequests {
  bool deploy = false;
  bool cancel = false;
};

void draw_deployer_chooser(FullNodeWalletGUI& gui, Ui& ui) {
  ScopedRow row(ui);
  ui.label("Deployer Wallet:");
  if (!ui.begin_combo("contract_deployer", gui.contract_deployer.value_or("Select wallet"))) return;
  for (const auto& w : gui.wallets) {
    ScopedId id(ui, w.address.text());  // wallets may share a name
    if (ui.selectable(w.name, gui.contract_deployer == w.address.text())) gui.contract_deployer = w.address.text();
  }
  ui.end_combo();
}

DeployRequests draw_deploy_window(FullNodeWalletGUI& gui, Ui& ui) {
  DeployRequests requests;
  ui.heading("Contract Deployment");
  draw_deployer_chooser(gui, ui);
  ui.separator();
  ui.label("Contract Bytecode (optional):");
  ui.text_input("contract_bytecode", gui.contract_bytecode, {.rows = 4});
  ui.label("💡 Leave empty to deploy a default ORV-20 token contract");
  ui.separator();
  draw_labelled_input(ui, "Value (ORVO):", "contract_value", gui.contract_value);
  draw_labelled_input(ui, "Gas Limit:", "contract_gas_limit", gui.contract_gas_limit);
  ui.separator();
  // A refusal shows here, where the user looks, as well as in the banner.
  if (gui.deploy_form_error) {
    ui.label(*gui.deploy_form_error, {.colour = colours::kRed, .wrap = true, .keep_in_view = true});
  }
  ScopedRow row(ui);
  requests.cancel = ui.button("❌ Cancel");
  ui.begin_right_aligned();
  // Without a deployer there is nothing to deploy from.
  requests.deploy = ui.button("🚀 Deploy", {.enabled = gui.contract_deployer.has_value()});
  ui.end_right_aligned();
  return requests;
}

void reset_deploy_form(FullNodeWalletGUI& gui) {
  gui.show_deploy_dialog = false;
  gui.deploy_form_error.reset();
  gui.contract_bytecode.clear();
  gui.contract_value.clear();
  gui.contract_gas_limit = kDefaultGasLimit;
  gui.contract_deployer.reset();
}

void refuse(FullNodeWalletGUI& gui, std::string_view error_line, std::string shown) {
  orvo_log::eprint_line(error_line);
  gui.deploy_form_error = shown;
  gui.last_sent_tx.post(Notice{Outcome::failure, std::move(shown), gui.clock().now()});
}

// The value in base units; the node takes at most 2^64 - 1 of them.
std::optional<std::uint64_t> read_value(FullNodeWalletGUI& gui) {
  const std::string& text = gui.contract_value;
  const auto amount = orvochain_core::parse_orvo_amount(text);
  if (!amount && amount.error().kind == orvochain_core::AmountTextErrc::zero) return 0;
  const bool too_large = (!amount && amount.error().kind == orvochain_core::AmountTextErrc::too_large) ||
                         (amount && *amount > std::numeric_limits<std::uint64_t>::max());
  if (too_large) {
    refuse(gui, "❌ Contract value too large: " + text,
           fmt::format("❌ Value too large: '{}'. A deployment can carry at most {} ORVO.", text,
                       orvochain_core::format_orvo_amount(std::numeric_limits<std::uint64_t>::max())));
    return std::nullopt;
  }
  if (!amount) {
    refuse(gui, "❌ Invalid contract value: " + text,
           fmt::format("❌ Invalid ORVO value: '{}'. Please enter a valid number.", text));
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(*amount);
}

void apply_deploy_requests(FullNodeWalletGUI& gui, DeployRequests requests) {
  if (requests.cancel) reset_deploy_form(gui);
  if (!requests.deploy || !gui.contract_deployer) return;
  DeployRequest request;
  request.deployer = *gui.contract_deployer;
  request.bytecode = gui.contract_bytecode.empty() ? std::string(kDefaultBytecode) : gui.contract_bytecode;
  const auto value = read_value(gui);
  if (!value) return;
  request.value = *value;
  const auto gas = parse_whole_u64(gui.contract_gas_limit);
  if (!gas) {
    return refuse(gui, "❌ Invalid gas limit: " + gui.contract_gas_limit,
                  fmt::format("❌ Invalid gas limit: '{}'. Please enter a valid number.", gui.contract_gas_limit));
  }
  request.gas_limit = *gas;
  if (start_deploy_contract_job(gui, std::move(request))) reset_deploy_form(gui);
}

}  // namespace

void show_deploy_window(FullNodeWalletGUI& gui, Ui& ui) {
  const FloatingWindowOptions options{.title = "Deploy Smart Contract", .id = "deploy"};
  DeployRequests requests;
  if (ui.begin_window(options, gui.show_deploy_dialog)) requests = draw_deploy_window(gui, ui);
  ui.end_window();
  apply_deploy_requests(gui, requests);
}

}  // namespace orvochain_fullnode_wallet::gui
