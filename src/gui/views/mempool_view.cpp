// The Mempool tab: the node pool's figures and its first transactions in the
// order mining takes them, from the last refresh.
#include <fmt/format.h>

#include "core/amount_text.hpp"
#include "gui/views/tab_views.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

using orvochain_core::format_orvo_amount;

void draw_stats_row(const MempoolStats& stats, Ui& ui) {
  ScopedRow row(ui);
  ui.label(fmt::format("📊 Pending Transactions: {}", stats.pending_count));
  ui.separator();
  ui.label(fmt::format("📦 Total Size: {} bytes", stats.total_size));
  ui.separator();
  // The pool counts fees in base units, like every amount.
  ui.label(fmt::format("💰 Total Fees: {} ORVO", format_orvo_amount(stats.total_fees)));
}

void draw_card(Ui& ui, std::size_t index, const mempool::MempoolEntry& entry) {
  const auto& tx = entry.transaction;
  {
    ScopedRow row(ui);
    ui.label(fmt::format("📋 TX #{}", index + 1));
    ui.label("⏱️  Pending");
  }
  ui.label("Hash: " + tx.id);
  ui.label("From: " + tx.from);
  ui.label("To: " + tx.to.value_or("(none)"));
  ui.label(fmt::format("Amount: {} ORVO", format_orvo_amount(tx.amount)));
  ui.label(fmt::format("Fee: {} ORVO", format_orvo_amount(entry.fee)));
}

void draw_cards(const FullNodeWalletGUI& gui, Ui& ui) {
  const auto& pooled = gui.mempool_transactions;
  for (std::size_t i = 0; i < pooled.size(); ++i) {
    ScopedId id(ui, pooled[i].transaction.id);
    {
      ScopedGroupFrame frame(ui);
      draw_card(ui, i, pooled[i]);
    }
    ui.space(5);
  }
  const std::uint64_t pending = gui.mempool_stats.pending_count;
  if (pending > pooled.size()) ui.label(fmt::format("... and {} more transactions", pending - pooled.size()));
}

void draw_empty_pool(Ui& ui) {
  ui.begin_centred();
  ui.space(50);
  ui.label("📭 No pending transactions");
  ui.label("Mempool is empty");
  ui.end_centred();
}

void draw_buttons(FullNodeWalletGUI& gui, Ui& ui) {
  ScopedRow row(ui);
  if (ui.button("🔄 Refresh Mempool")) gui.refresh_data();
  // Emptying the pool would drop the user's transfers before any block took
  // them, so the window does not offer it.
  ui.button("🧹 Clear Mempool", {.enabled = false});
  ui.hover_text("Pending transfers stay in the pool until a block takes them");
}

}  // namespace

void draw_mempool_view(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("💾 Transaction Mempool");
  ui.separator();
  draw_stats_row(gui.mempool_stats, ui);
  ui.separator();
  if (gui.mempool_stats.pending_count != 0) {
    ui.label("🔄 Transactions in mempool:");
    ScopedScrollArea scroll(ui, "mempool_cards");
    draw_cards(gui, ui);
  } else {
    draw_empty_pool(ui);
  }
  ui.space(20);
  draw_buttons(gui, ui);
}

}  // namespace orvochain_fullnode_wallet::gui
