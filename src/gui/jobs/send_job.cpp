#include "gui/jobs/send_job.hpp"

#include <atomic>
#include <memory>
#include <utility>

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

void fail(const SendInputs& in, std::string line) {
  orvo_log::print_line(line);
  in.slot.post(Notice{Outcome::failure, std::move(line), in.clock->now()});
}

void run_send(const SendInputs& in) {
  const SendRequest& r = in.request;
  orvo_log::println("🔧 Creating transaction...");
  const std::uint64_t nonce = in.node->lock()->get_nonce(r.from.text());
  orvo_log::println("🔢 Current nonce for {}: {}", r.from.text(), nonce);

  // The wallet store is held only while it unlocks the key and signs.
  auto transaction = in.wallets->lock()->create_transaction(r.from, r.to, r.amount, nonce);
  if (!transaction) {
    fail(in, "❌ Failed to create transaction: " + transaction.error().message);
    return;
  }
  const std::string& id = transaction->id;
  orvo_log::println("✅ Transaction created successfully:");
  orvo_log::println("   Hash: {}", id);
  orvo_log::println("   From: {}", r.from.text());
  orvo_log::println("   To: Some({})", r.to.debug());
  orvo_log::println("   Amount: {}", orvochain_core::to_decimal(r.amount));
  orvo_log::println("   Nonce: {}", nonce);
  orvo_log::println("🔧 Sending transaction to blockchain...");

  auto sent = in.node->lock()->send_transaction(*transaction);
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
