#include "gui/jobs/send_job.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "core/amount_text.hpp"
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
    balance = node->get_balance(from);
    waiting = node->mempool()->holds_nonce(from, nonce);
  }
  orvo_log::println("🔢 Current nonce for {}: {}", from, nonce);
  // Refused here, before the key is unlocked: the pool would take a transfer
  // above the balance, and the next block would drop it without a word.
  if (r.amount > balance) {
    fail(in, fmt::format("❌ Insufficient balance: {} holds {} ORVO, the transfer needs {} ORVO", from,
                         orvochain_core::format_orvo_amount(balance), orvochain_core::format_orvo_amount(r.amount)));
    return;
  }
  if (waiting) {
    fail(in, std::string(kWaiting));
    return;
  }

  // The wallet store is held only while it unlocks the key and signs.
  auto transaction = in.wallets->lock()->create_transaction(r.from, r.to, r.amount, nonce);
  if (!transaction) {
    fail(in, "❌ Failed to create transaction: " + transaction.error().message);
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

  // Checked again under the same hold as the send: another send from this
  // wallet may have reached the pool while the key was unlocked.
  bool waiting_now = false;
  NodeResult<void> sent;
  {
    auto node = in.node->lock();
    waiting_now = node->mempool()->holds_nonce(from, nonce);
    if (!waiting_now) sent = node->send_transaction(*transaction);
  }
  if (waiting_now) {
    fail(in, std::string(kWaiting));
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
