/*
 * Runs the transfer and the burn of one NFT as background jobs. Each job keeps its own copies of
 * its arguments, the shared NFT client, the dialog slot and the refresh flag, so it needs nothing
 * from the window once it has started. It takes the client's lock for one call, posts a success or
 * failure dialog that carries the token id, and then sets the refresh flag whatever the outcome.
 */
#include "gui/jobs/nft_transfer_jobs.hpp"

#include <fmt/format.h>

#include <stop_token>
#include <utility>

#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {

void start_nft_transfer_job(FullNodeWalletGUI& gui, std::string collection, std::string from, std::string to,
                            std::uint64_t token_id) {
  gui.start_job("NFT transfer", [collection = std::move(collection), from = std::move(from), to = std::move(to),
                                 token_id, manager = gui.nft_manager, slot = gui.success_dialog,
                                 refresh = gui.refresh_request()](std::stop_token stop) {
    // A stop requested before the call ends the job silently: no dialog is posted and no refresh
    // is requested.
    if (stop.stop_requested()) return;
    // The lock guard is a temporary, so the client is released as soon as transfer_nft returns,
    // before the dialog is built.
    auto done = manager->lock()->transfer_nft(collection, from, to, token_id);
    const std::string id = std::to_string(token_id);
    if (done) {
      orvo_log::println("✅ NFT transferred successfully");
      slot.post(SuccessDialog{Outcome::success, "✅ Transfer Successful",
                              fmt::format("NFT #{} successfully transferred to {}", id, to),
                              {{"Token ID", id}, {"To", to}}});
    } else {
      slot.post(SuccessDialog{Outcome::failure, "❌ Transfer Failed", "Failed to transfer NFT: " + done.error().message(),
                              {{"Token ID", id}}});
    }
    // Either way the node may have moved the token: the list follows it.
    refresh->store(true);
  });
}

void start_nft_burn_job(FullNodeWalletGUI& gui, std::string collection, std::string owner, std::uint64_t token_id) {
  gui.start_job("NFT burn", [collection = std::move(collection), owner = std::move(owner), token_id,
                             manager = gui.nft_manager, slot = gui.success_dialog,
                             refresh = gui.refresh_request()](std::stop_token stop) {
    if (stop.stop_requested()) return;
    // burn_nft takes the token id before the owner, while transfer_nft takes both parties before
    // the token id.
    auto done = manager->lock()->burn_nft(collection, token_id, owner);
    const std::string id = std::to_string(token_id);
    if (done) {
      orvo_log::println("✅ NFT burned successfully");
      slot.post(SuccessDialog{Outcome::success, "🔥 Burn Successful", fmt::format("NFT #{} successfully burned", id),
                              {{"Token ID", id}}});
    } else {
      slot.post(SuccessDialog{Outcome::failure, "❌ Burn Failed", "Failed to burn NFT: " + done.error().message(),
                              {{"Token ID", id}}});
    }
    // As with a transfer, the flag is set after a failure too, so the list picks up whatever state
    // the node is left in.
    refresh->store(true);
  });
}

}  // namespace orvochain_fullnode_wallet::gui
