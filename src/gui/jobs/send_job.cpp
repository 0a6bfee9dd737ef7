#include "gui/jobs/send_job.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/amount_text.hpp"
#include "gui/jobs/wallet_jobs.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

struct SendInputs {
  SharedBlockchainNode node;
  wallet_manager::SharedWalletManager wallets;
  SendRequest request;
  ResultSlot<Notice> slot;
  const Clock* clock;
  std::shared_ptr<std::atomic<bool>> refresh;  // the pool changed: the Mempool tab should follow
};

// The nonce is read from the chain and used as it is, so a wallet has one
// transfer in the pool at a time: the pool refuses a second with its nonce.
constexpr std::string_view kWaiting =
    "❌ A transfer from this wallet is already waiting for a block: send again once a block has taken it";

void fail(const SendInputs& in, std::string line) {
  orvo_log::print_line(line);
  in.slot.post(Notice{Outcome::failure, std::move(line), in.clock->now()});
}

// The store's message alone ("AES-GCM decryption failed: ...") does not tell
// the user that the wallet is fine and the master password is not: said as
// the export says it, on the next line and in the window.
void fail_to_sign(const SendInputs& in, const wallet_manager::WalletError& error) {
  std::string line = "❌ Failed to create transaction: " + error.message;
  if (error.kind != wallet_manager::WalletErrc::key_not_opened) {
    fail(in, std::move(line));
    return;
  }
  const std::string cause = fmt::format("💡 {}", kKeyNotOpenedText);
  orvo_log::print_line(line);
  orvo_log::print_line(cause);
  in.slot.post(Notice{Outcome::failure, line + "\n" + cause, in.clock->now()});
}

std::string insufficient(const std::string& from, orvochain_core::u128 balance, orvochain_core::u128 amount) {
  return fmt::format("❌ Insufficient balance: {} holds {} ORVO, the transfer needs {} ORVO", from,
                     orvochain_core::format_orvo_amount(balance), orvochain_core::format_orvo_amount(amount));
}

// The sender's balance in the chain state, read from its account rather than
// through the state's balance query, whose "🔍" trace line would fall among the
// job's own lines (the check is ours; its line would add nothing).
orvochain_core::u128 balance_of(const BlockchainNode& node, std::string_view address) {
  const auto account = node.chain()->lock()->state().get_account(address);
  return account ? account->balance : 0;
}

void run_send(const SendInputs& in) {
  const SendRequest& r = in.request;
  const std::string& from = r.from.text();
  orvo_log::println("🔧 Creating transaction...");
  std::uint64_t nonce = 0;
  orvochain_core::u128 balance = 0;
  bool waiting = false;
  {
    auto node = in.node->lock();
    nonce = node->get_nonce(from);
    balance = balance_of(*node, from);
    waiting = node->mempool()->holds_nonce(from, nonce);
  }
  orvo_log::println("🔢 Current nonce for {}: {}", from, nonce);
  // The pool would take a transfer above the balance, and the next block would
  // drop it without a word. This first look spares unlocking the key for a
  // send that cannot go; the look that decides is taken with the send.
  if (r.amount > balance) {
    fail(in, insufficient(from, balance, r.amount));
    return;
  }
  if (waiting) {
    fail(in, std::string(kWaiting));
    return;
  }

  // The wallet store is held only while it unlocks the key and signs.
  auto transaction = in.wallets->lock()->create_transaction(r.from, r.to, r.amount, nonce);
  if (!transaction) {
    fail_to_sign(in, transaction.error());
    return;
  }
  const std::string& id = transaction->id;
  orvo_log::println("✅ Transaction created successfully:");
  orvo_log::println("   Hash: {}", id);
  orvo_log::println("   From: {}", from);
  orvo_log::println("   To: Some({})", r.to.debug());
  orvo_log::println("   Amount: {}", orvochain_core::to_decimal(r.amount));
  orvo_log::println("   Nonce: {}", nonce);
  orvo_log::println("🔧 Sending transaction to blockchain...");

  // Both checks again under the hold that sends: while the key was unlocked a
  // block may have spent from this wallet, or another send from it may have
  // reached the pool.
  std::optional<std::string> refusal;
  NodeResult<void> sent;
  {
    auto node = in.node->lock();
    if (const orvochain_core::u128 now = balance_of(*node, from); r.amount > now) {
      refusal = insufficient(from, now, r.amount);
    } else if (node->mempool()->holds_nonce(from, nonce)) {
      refusal = std::string(kWaiting);
    } else {
      sent = node->send_transaction(*transaction);
    }
  }
  if (refusal) {
    fail(in, std::move(*refusal));
    return;
  }
  if (!sent) {
    fail(in, "❌ Failed to send transaction to blockchain: " + sent.error().message);
    return;
  }
  orvo_log::println("✅ Transaction sent to blockchain successfully!");
  orvo_log::println("🔗 Transaction hash: {}", id);
  in.slot.post(Notice{Outcome::success, id, in.clock->now()});
}

}  // namespace

bool start_send_transaction(FullNodeWalletGUI& gui, SendRequest request) {
  SendInputs inputs{gui.node, gui.wallet_manager, std::move(request), gui.last_sent_tx, &gui.clock(),
                    gui.refresh_request()};
  return gui.start_job("send transaction", [inputs = std::move(inputs)](std::stop_token) {
    run_send(inputs);
    inputs.refresh->store(true);
  });
}

}  // namespace orvochain_fullnode_wallet::gui
