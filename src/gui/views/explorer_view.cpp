// The Explorer tab: the latest blocks as one card each.
#include <fmt/format.h>

#include "gui/text_cuts.hpp"
#include "gui/views/tab_views.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

// The hash and the miner are shortened by head_with_dots, to 16 and 8 respectively; the timestamp
// is printed as stored.
void draw_block_card(const BlockInfo& block, Ui& ui) {
  {
    ScopedRow row(ui);
    ui.label(fmt::format("Block {}", block.height));
    ui.label("Hash: " + head_with_dots(block.hash, 16));
  }
  {
    ScopedRow row(ui);
    ui.label(fmt::format("Transactions: {}", block.transaction_count));
    ui.label("Miner: " + head_with_dots(block.miner, 8));
  }
  ui.label(fmt::format("Timestamp: {}", block.timestamp));
}

// The scroll area opens before the empty check, so the empty message sits inside it; the guard
// closes it on every return.
void draw_latest_blocks(const FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("Latest Blocks");
  ScopedScrollArea scroll(ui, "latest_blocks");
  if (gui.latest_blocks.empty()) {
    ui.label("No blocks yet - blockchain is empty");
    return;
  }
  for (const auto& block : gui.latest_blocks) {
    {
      // The frame's own scope ends before the separator, so separators fall between cards rather
      // than inside them.
      ScopedGroupFrame frame(ui);
      draw_block_card(block, ui);
    }
    ui.separator();
  }
}

}  // namespace

void draw_explorer_view(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("📊 Blockchain Explorer");
  {
    ScopedGroupFrame frame(ui);
    draw_latest_blocks(gui, ui);
  }
  // The NFT row opens its own group frame, outside the blocks frame.
  draw_explorer_nft_row(gui, ui);
}

}  // namespace orvochain_fullnode_wallet::gui
