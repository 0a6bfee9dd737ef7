// The Mint NFT window. "🎨 Mint NFT" checks the inputs; a refusal keeps the
// window open with its message (and a line on standard error), a passing click
// starts the mint job and closes the window. The inputs are cleared once the
// job reports the token minted, so a refused mint loses nothing typed.
//
// The image is chosen by its path: "📁 Choose Image File" puts the cursor in
// the path field, and a path that names no readable, non-empty file is refused
// here, before anything is uploaded.
#include <fmt/format.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "gui/jobs/mint_job.hpp"
#include "gui/labelled_input.hpp"
#include "gui/nft_owner.hpp"
#include "gui/number_text.hpp"
#include "gui/windows/dialog_windows.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

// The collections for this frame: a copy when the list is free, none when a
// job is replacing it (the window never waits for a job).
std::vector<NFTCollectionInfo> collections_now(const FullNodeWalletGUI& gui) {
  auto list = gui.nft_collections->try_lock();
  if (!list) return {};
  return **list;
}

void draw_collection_chooser(FullNodeWalletGUI& gui, Ui& ui) {
  const auto collections = collections_now(gui);
  {
    // The row stays when no collection is loaded: its list is empty then.
    ScopedRow row(ui);
    ui.label("Collection:");
    if (ui.begin_combo("mint_collection", gui.mint_collection.value_or("Select Collection"))) {
      for (std::size_t i = 0; i < collections.size(); ++i) {
        const auto& c = collections[i].contract.collection;
        // Collections may share a name and symbol; the address tells them apart.
        ScopedId id(ui, std::to_string(i));
        const bool chosen = gui.mint_collection && *gui.mint_collection == c.address;
        // A long name is cut in the list; the symbol after it stays whole.
        const std::string symbol = " (" + c.symbol + ")";
        if (ui.selectable(c.name + symbol, chosen, {.whole_end = symbol.size()}) && !chosen) {
          gui.mint_collection = c.address;
        }
      }
      ui.end_combo();
    }
  }
  if (collections.empty()) ui.coloured("⚠️ No collections found. Create a collection first!", colours::kYellow);
}

void draw_image_frame(FullNodeWalletGUI& gui, Ui& ui) {
  ScopedGroupFrame frame(ui);
  ui.label("🖼️ NFT Image:");
  if (gui.mint_image_path.empty()) {
    ui.label("No image selected");
  } else {
    ScopedRow row(ui);
    ui.label("Selected: " + gui.mint_image_path);
    if (ui.button("❌ Clear")) gui.mint_image_path.clear();
  }
  const bool focus = std::exchange(gui.focus_image_path, false);
  draw_labelled_input(ui, "Image file:", "mint_image_path", gui.mint_image_path,
                      {.width = 380, .hint = "path of a PNG, JPG, GIF, SVG or WebP file", .take_focus = focus});
  if (ui.button("📁 Choose Image File")) {
    orvo_log::println("💡 Please manually enter the file path for now");
    gui.focus_image_path = true;
  }
  ui.label("💡 Supported: PNG, JPG, GIF, SVG, WebP");
}

void draw_attribute_list(FullNodeWalletGUI& gui, Ui& ui) {
  std::optional<std::size_t> remove;
  for (std::size_t i = 0; i < gui.mint_attributes.size(); ++i) {
    const MintAttribute& a = gui.mint_attributes[i];
    // Named by what it holds, not its place: a double click on a 🗑️ removes
    // one row, never also the one that slid up under the pointer.
    ScopedId id(ui, std::to_string(a.row_id));
    ScopedRow row(ui);
    ui.label(a.trait + ": " + a.value);
    if (!a.display_type.empty()) ui.label("(" + a.display_type + ")");
    if (ui.button("🗑️")) remove = i;  // a later click in the frame replaces an earlier one
  }
  // Removed after the rows are drawn: at most one per frame, the rest keep their order.
  if (remove) gui.mint_attributes.erase(gui.mint_attributes.begin() + static_cast<std::ptrdiff_t>(*remove));
}

void draw_attributes_frame(FullNodeWalletGUI& gui, Ui& ui) {
  ScopedGroupFrame frame(ui);
  ui.heading("✨ Attributes");
  if (!gui.mint_attributes.empty()) {
    ScopedScrollArea scroll(ui, "mint_attributes", 150);
    draw_attribute_list(gui, ui);
  }
  ui.separator();
  ui.label("Add Attribute:");
  {
    ScopedRow row(ui);
    ui.label("Trait:");
    ui.text_input("attribute_trait", gui.attribute_trait_input, {.width = 110});
    ui.label("Value:");
    ui.text_input("attribute_value", gui.attribute_value_input, {.width = 110});
    ui.label("Type:");
    ui.text_input("attribute_type", gui.attribute_display_type_input, {.width = 110});
  }
  if (ui.button("➕ Add Attribute") && !gui.attribute_trait_input.empty() && !gui.attribute_value_input.empty()) {
    gui.mint_attributes.push_back(MintAttribute{std::exchange(gui.attribute_trait_input, {}),
                                                std::exchange(gui.attribute_value_input, {}),
                                                std::exchange(gui.attribute_display_type_input, {})});
  }
  ui.label("💡 Common display types: number, boost_percentage, date");
}

// Why the image path cannot be minted with, if it cannot.
std::optional<std::string> image_problem(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return "❌ Image file not found: " + path;
  if (!std::filesystem::is_regular_file(status)) return "❌ Image path is not a file: " + path;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return "❌ Image file cannot be read: " + path;
  if (size == 0) return "❌ Image file is empty: " + path;
  return std::nullopt;
}

void refuse(FullNodeWalletGUI& gui, std::string text) {
  orvo_log::eprint_line(text);
  gui.mint_form_error = std::move(text);
}

void mint_clicked(FullNodeWalletGUI& gui) {
  orvo_log::println("🎨 Minting NFT: {}", orvo_platform::log_text_unquoted(gui.mint_name));
  if (!gui.mint_collection) return refuse(gui, "❌ No collection selected");
  if (gui.mint_name.empty() || gui.mint_token_id.empty()) return refuse(gui, "❌ NFT name and token ID are required");
  const auto token_id = parse_whole_u64(gui.mint_token_id);
  if (!token_id) {
    return refuse(gui, fmt::format("❌ Invalid token ID: '{}'. Please enter a whole number from 0 to {}.",
                                   gui.mint_token_id, std::numeric_limits<std::uint64_t>::max()));
  }
  if (!gui.mint_image_path.empty()) {
    if (auto problem = image_problem(gui.mint_image_path)) return refuse(gui, std::move(*problem));
  }
  auto owner = nft_owner(gui.wallets);
  if (!owner) return refuse(gui, "❌ No wallet available");

  MintForm form{gui.mint_name, gui.mint_token_id, gui.mint_description, gui.mint_image_path, gui.mint_attributes};
  if (!start_mint_job(gui, *gui.mint_collection, std::move(form), std::move(*owner), *token_id)) return;
  gui.mint_form_error.reset();
  gui.show_mint_dialog = false;
}

void draw_mint_window(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("Mint New NFT - ORV-721 Standard");
  ui.separator();
  draw_collection_chooser(gui, ui);
  ui.separator();
  draw_labelled_input(ui, "NFT Name:", "mint_name", gui.mint_name);
  draw_labelled_input(ui, "Token ID:", "mint_token_id", gui.mint_token_id);
  draw_labelled_input(ui, "Description:", "mint_description", gui.mint_description, {.rows = 4});
  ui.separator();
  draw_image_frame(gui, ui);
  ui.separator();
  draw_attributes_frame(gui, ui);
  ui.separator();
  {
    // Each mint makes exactly one token: the amount is shown, not asked for.
    ScopedRow row(ui);
    ui.label("Amount to Mint:");
    ui.label(gui.mint_amount);
    ui.label("NFT per mint");
  }
  ui.separator();
  if (gui.mint_form_error) {
    ui.label(*gui.mint_form_error, {.colour = colours::kRed, .wrap = true, .keep_in_view = true});
  }
  {
    ScopedRow row(ui);
    if (ui.button("🎨 Mint NFT")) mint_clicked(gui);
    if (ui.button("❌ Cancel")) {
      gui.mint_form_error.reset();
      gui.show_mint_dialog = false;
    }
  }
  ui.separator();
  ui.label("💡 Tips:");
  ui.label("• Token ID must be unique within the collection");
  ui.label("• Attributes help with filtering and rarity");
  ui.label("• Image will be uploaded to your selected storage provider");
}

}  // namespace

void show_mint_window(FullNodeWalletGUI& gui, Ui& ui) {
  // It grows with its rows (attributes, a refusal), so nothing is cut off.
  const FloatingWindowOptions options{
      .title = "🎨 Mint NFT", .id = "mint", .initial_width = 600, .min_width = 600, .fit_content = true};
  if (ui.begin_window(options, gui.show_mint_dialog)) draw_mint_window(gui, ui);
  ui.end_window();
}

void clear_sent_mint_form(FullNodeWalletGUI& gui, const MintForm& sent) {
  if (gui.mint_name == sent.name) gui.mint_name.clear();
  if (gui.mint_token_id == sent.token_id) gui.mint_token_id.clear();
  if (gui.mint_description == sent.description) gui.mint_description.clear();
  if (gui.mint_image_path == sent.image_path) gui.mint_image_path.clear();
  if (gui.mint_attributes == sent.attributes) gui.mint_attributes.clear();
}

}  // namespace orvochain_fullnode_wallet::gui
