// The Explorer's "NFTs and Contracts" row: the openers of the contract and NFT
// windows, and the NFT owner's tokens (the default wallet's, else the first by
// address) with Transfer and Burn on each.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "gui/nft_owner.hpp"
#include "gui/text_cuts.hpp"
#include "gui/views/tab_views.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

void draw_openers(FullNodeWalletGUI& gui, Ui& ui) {
  ScopedRow row(ui);
  if (ui.button("🚀 Deploy Contract...")) gui.show_deploy_dialog = true;
  if (ui.button("📁 Create Collection...")) {
    gui.collection_form_error.reset();
    gui.show_create_collection_dialog = true;
  }
  if (ui.button("🎨 Mint NFT...")) {
    gui.mint_form_error.reset();
    gui.show_mint_dialog = true;
  }
  if (ui.button("⚙️ Storage Settings...")) gui.show_storage_settings = true;
}

void open_transfer(FullNodeWalletGUI& gui, const NFTDisplayInfo& nft) {
  gui.selected_token_id = nft.token.token_id;
  gui.nft_transfer_collection = nft.token.collection_address;
  gui.nft_transfer_from = nft.owner;
  gui.nft_transfer_to.clear();
  gui.nft_transfer_error.reset();
  gui.show_transfer_dialog = true;
}

void open_burn(FullNodeWalletGUI& gui, const NFTDisplayInfo& nft) {
  gui.selected_token_id = nft.token.token_id;
  gui.nft_burn_collection = nft.token.collection_address;
  gui.nft_burn_owner = nft.owner;
  gui.show_burn_dialog = true;
}

void draw_token_row(FullNodeWalletGUI& gui, Ui& ui, const NFTDisplayInfo& nft) {
  const auto& token = nft.token;
  ScopedId id(ui, fmt::format("{}/{}", token.collection_address, token.token_id));
  ScopedRow row(ui);
  // Long names share the room the buttons leave, each cut to one line.
  constexpr TextOptions kOneLine{.max_lines = 1};
  ui.label(fmt::format("#{} {}", token.token_id, token.metadata ? token.metadata->name : "(no metadata)"), kOneLine);
  ui.separator();
  ui.label("Collection: " + nft.collection_name, kOneLine);
  ui.separator();
  const std::string image = token.metadata && !token.metadata->image.empty() ? token.metadata->image : "none";
  ui.label("Image: " + head_and_tail(image, 18, 8, "..."), kOneLine);
  ui.hover_text(image);
  ui.begin_right_aligned();
  if (ui.button("🔥 Burn")) open_burn(gui, nft);
  if (ui.button("📤 Transfer")) open_transfer(gui, nft);
  ui.end_right_aligned();
}

}  // namespace

void draw_explorer_nft_row(FullNodeWalletGUI& gui, Ui& ui) {
  ScopedGroupFrame frame(ui);
  ui.heading("🖼️ NFTs and Contracts");
  draw_openers(gui, ui);
  ui.separator();

  const auto owner = nft_owner(gui.wallets);
  if (!owner) {
    ui.label("No wallet yet: create one on the Wallets tab to hold NFTs.");
    return;
  }
  ui.label("Your NFTs (" + head_and_tail(*owner, 10, 8, "...") + "):");
  // Jobs hold the list only to replace it, so this never waits long.
  const std::vector<NFTDisplayInfo> nfts = *gui.user_nfts->lock();
  if (nfts.empty()) {
    ui.label("No NFTs yet");
    return;
  }
  ScopedScrollArea scroll(ui, "user_nfts", 300);
  for (const auto& nft : nfts) draw_token_row(gui, ui, nft);
}

}  // namespace orvochain_fullnode_wallet::gui
