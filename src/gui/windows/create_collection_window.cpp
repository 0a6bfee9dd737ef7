// The Create NFT Collection window. "✅ Create Collection" checks the inputs;
// a refusal keeps the window open with its message (also in the banner and on
// standard error), a passing click starts the collection job and closes the
// window. The inputs are cleared once the job reports the collection created.
#include <fmt/format.h>

#include <array>
#include <string>

#include "core/unicode_text.hpp"
#include "gui/jobs/nft_collection_job.hpp"
#include "gui/labelled_input.hpp"
#include "gui/nft_owner.hpp"
#include "gui/number_text.hpp"
#include "gui/windows/dialog_windows.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

using storage::StorageProvider;

// Pairs each storage kind with the text the chooser shows for it; kProviderItems fixes the order
// of the drop-down's entries.
struct ProviderItem {
  StorageProvider provider;
  std::string_view text;
};
constexpr std::array<ProviderItem, 4> kProviderItems{{
    {StorageProvider::IPFS, "IPFS"},
    {StorageProvider::Arweave, "Arweave"},
    {StorageProvider::OrvoNative, "Orvo Native"},
    {StorageProvider::Local, "Local Storage"},
}};

// The chooser sets the new collection's storage kind only; the provider in
// force changes in Storage Settings alone.
void draw_provider_chooser(FullNodeWalletGUI& gui, Ui& ui) {
  ScopedRow row(ui);
  ui.label("Storage Provider:");
  // Until the user picks an entry the chooser follows the provider in force; once
  // collection_storage_type is set, that provider's later changes no longer show here.
  const StorageProvider shown = gui.collection_storage_type.value_or(gui.selected_storage_provider);
  // A closed drop-down returns before the loop, so end_combo is only reached after begin_combo
  // opened it.
  if (!ui.begin_combo("collection_storage", storage::to_string(shown))) return;
  for (const auto& item : kProviderItems) {
    // The entry equal to the shown kind is drawn selected; picking any entry only sets the new
    // collection's kind.
    if (ui.selectable(item.text, shown == item.provider)) gui.collection_storage_type = item.provider;
  }
  ui.end_combo();
}

// Refuses the click: standard error, the banner and the window say why.
void refuse(FullNodeWalletGUI& gui, std::string_view error_line, std::string shown) {
  orvo_log::eprint_line(error_line);
  // The notice takes its copy of the message before the move on the next line; swapping the two
  // would post an empty text.
  gui.last_sent_tx.post(Notice{Outcome::failure, shown, gui.clock().now()});
  // The message stays on the window on later frames until a passing click or Cancel resets it.
  gui.collection_form_error = std::move(shown);
}

void create_collection_clicked(FullNodeWalletGUI& gui) {
  // The name is logged before any check, so a refused click leaves this line on standard output
  // too.
  orvo_log::println("📁 Creating NFT collection: {}", orvo_platform::log_text_unquoted(gui.collection_name));
  // Checks run in this order and the first failure returns; a blank name with an unreadable supply
  // reports only the name.
  if (orvochain_core::is_blank(gui.collection_name)) {
    return refuse(gui, "❌ Collection name is required", "❌ Collection name cannot be empty");
  }
  if (orvochain_core::is_blank(gui.collection_symbol)) {
    return refuse(gui, "❌ Collection symbol is required", "❌ Collection symbol cannot be empty");
  }
  // An unreadable supply text fails here; "0" parses and is refused by the next check.
  const auto max_supply = parse_whole_u64(gui.collection_max_supply);
  if (!max_supply) {
    return refuse(gui, "❌ Invalid max supply format: " + gui.collection_max_supply,
                  fmt::format("❌ Invalid max supply: '{}'. Please enter a valid number.", gui.collection_max_supply));
  }
  if (*max_supply == 0) {
    return refuse(gui, "❌ Max supply must be greater than 0", "❌ Max supply must be greater than 0");
  }
  // Without a wallet to act as creator the click is refused like a bad input.
  auto creator = nft_owner(gui.wallets);
  if (!creator) return refuse(gui, "❌ No wallet available", "❌ No wallet available");

  // The inputs are copied as sent; clear_sent_collection_form later compares the fields against
  // this copy.
  CollectionForm form{gui.collection_name, gui.collection_symbol, gui.collection_description,
                      gui.collection_base_uri};
  const StorageProvider kind = gui.collection_storage_type.value_or(gui.selected_storage_provider);
  // If the job does not start, the window stays open with its inputs and any earlier message
  // unchanged.
  if (!start_nft_collection_job(gui, std::move(form), std::move(*creator), *max_supply, kind)) return;
  gui.collection_form_error.reset();
  gui.show_create_collection_dialog = false;
}

void draw_create_collection_window(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("Create New ORV-721 Collection");
  ui.separator();
  draw_labelled_input(ui, "Collection Name:", "collection_name", gui.collection_name);
  draw_labelled_input(ui, "Symbol:", "collection_symbol", gui.collection_symbol);
  draw_labelled_input(ui, "Description:", "collection_description", gui.collection_description, {.rows = 4});
  draw_labelled_input(ui, "Base URI:", "collection_base_uri", gui.collection_base_uri);
  {
    ScopedRow row(ui);
    ui.label("Max Supply:");
    // The supply is kept as text and parsed only on the click, so partial input while typing is
    // never refused.
    ui.text_input("collection_max_supply", gui.collection_max_supply, {.width = 100});
    ui.label("(Total number of NFTs that can be minted)");
  }
  draw_provider_chooser(gui, ui);
  ui.separator();
  // A refusal's message sits above the buttons, wrapped and kept in view.
  if (gui.collection_form_error) {
    ui.label(*gui.collection_form_error, {.colour = colours::kRed, .wrap = true, .keep_in_view = true});
  }
  {
    ScopedRow row(ui);
    if (ui.button("✅ Create Collection")) create_collection_clicked(gui);
    // Cancel drops the message but keeps the typed inputs for the next opening.
    if (ui.button("❌ Cancel")) {
      gui.collection_form_error.reset();
      gui.show_create_collection_dialog = false;
    }
  }
  ui.separator();
  ui.label("💡 Tips:");
  ui.label("• Collection name and symbol will be visible to all users");
  ui.label("• Base URI is the root path for token metadata");
  ui.label("• Choose storage provider carefully - it can't be changed later");
}

}  // namespace

void show_create_collection_window(FullNodeWalletGUI& gui, Ui& ui) {
  const FloatingWindowOptions options{.title = "📁 Create NFT Collection",
                                      .id = "create_collection",
                                      .initial_width = 500,
                                      .min_width = 500,
                                      .fit_content = true};
  // end_window follows every begin_window, whether or not the body was drawn.
  if (ui.begin_window(options, gui.show_create_collection_dialog)) draw_create_collection_window(gui, ui);
  ui.end_window();
}

void clear_sent_collection_form(FullNodeWalletGUI& gui, const CollectionForm& sent) {
  if (gui.collection_name == sent.name) gui.collection_name.clear();
  if (gui.collection_symbol == sent.symbol) gui.collection_symbol.clear();
  if (gui.collection_description == sent.description) gui.collection_description.clear();
  if (gui.collection_base_uri == sent.base_uri) gui.collection_base_uri = "orvo://";
}

}  // namespace orvochain_fullnode_wallet::gui
