// The Storage Settings window: one card per storage provider; a click on a
// provider's entry switches the NFT client to it at once (storage_provider_job).
// The entry shown selected is the provider in force (the last one clicked).
#include <array>
#include <string_view>

#include "gui/jobs/storage_provider_job.hpp"
#include "gui/windows/dialog_windows.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

using storage::StorageProvider;

struct ProviderCard {
  StorageProvider provider;
  std::string_view entry;
  std::array<std::string_view, 5> lines;  // empty texts are not drawn
};

constexpr std::array<ProviderCard, 4> kCards{{
    {StorageProvider::IPFS,
     "🌐 IPFS",
     {"InterPlanetary File System", "✅ Decentralized", "✅ Content-addressable", "✅ Global availability",
      "⚠️ Requires IPFS node or gateway"}},
    {StorageProvider::Arweave,
     "📦 Arweave",
     {"Permanent data storage", "✅ Pay once, store forever", "✅ Immutable", "⚠️ Requires AR tokens for upload", ""}},
    {StorageProvider::OrvoNative,
     "🔷 Orvo Native",
     {"Orvo Chain native storage", "✅ Integrated with blockchain", "✅ Fast and efficient",
      "✅ No external dependencies", ""}},
    {StorageProvider::Local,
     "💾 Local Storage",
     {"Store files locally", "✅ No external services", "✅ Complete privacy", "⚠️ Not suitable for public NFTs", ""}},
}};

void draw_card(FullNodeWalletGUI& gui, Ui& ui, const ProviderCard& card) {
  {
    ScopedGroupFrame frame(ui);
    {
      ScopedRow row(ui);
      // Clicking the provider in force applies it again.
      if (ui.selectable(card.entry, gui.selected_storage_provider == card.provider)) {
        gui.selected_storage_provider = card.provider;
        update_storage_provider(gui);
      }
    }
    for (const auto line : card.lines) {
      if (!line.empty()) ui.label(line);
    }
  }
  ui.separator();
}

void draw_storage_settings_window(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("NFT Storage Configuration");
  ui.separator();
  ui.label("Select your preferred storage provider for NFT metadata and images:", {.wrap = true});
  ui.separator();
  for (const auto& card : kCards) draw_card(gui, ui, card);
  ScopedRow row(ui);
  // The provider applies when its entry is clicked; both buttons only close.
  if (ui.button("✅ Save Settings")) gui.show_storage_settings = false;
  if (ui.button("❌ Close")) gui.show_storage_settings = false;
}

}  // namespace

void show_storage_settings_window(FullNodeWalletGUI& gui, Ui& ui) {
  const FloatingWindowOptions options{.title = "⚙️ Storage Settings", .id = "storage_settings", .initial_width = 400};
  if (ui.begin_window(options, gui.show_storage_settings)) draw_storage_settings_window(gui, ui);
  ui.end_window();
}

}  // namespace orvochain_fullnode_wallet::gui
