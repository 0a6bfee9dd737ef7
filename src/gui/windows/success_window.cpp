// The Success! window: the outcome of an NFT transfer or burn with its
// details. Its title follows the outcome, so a failure never appears under
// "✅ Success!".
#include <string>

#include "gui/windows/dialog_windows.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

void draw_details(const std::vector<std::pair<std::string, std::string>>& details, Ui& ui) {
  ui.separator();
  ui.space(10);
  {
    ScopedGroupFrame frame(ui);
    ui.heading("Details:");
    ui.space(5);
    ScopedScrollArea scroll(ui, "success_details", 200);
    for (std::size_t i = 0; i < details.size(); ++i) {
      const auto& [name, value] = details[i];
      ScopedId id(ui, std::to_string(i));
      {
        ScopedRow row(ui);
        ui.label(name + ":", {.style = TextStyle::strong});
        ui.space(5);
        // The value, never the label, goes on the clipboard.
        if (ui.clickable_label(value, {.style = TextStyle::monospace})) ui.set_clipboard(value);
        if (ui.button("📋")) ui.set_clipboard(value);
      }
      ui.space(5);
    }
  }
  ui.space(10);
}

// The body; true when Close was clicked.
bool draw_success_window(const FullNodeWalletGUI& gui, Ui& ui) {
  const bool failed = gui.success_outcome == Outcome::failure;
  ui.begin_centred();
  ui.space(10);
  ui.heading(failed ? "❌" : "✅");
  ui.space(10);
  ui.heading(gui.success_title);
  ui.space(15);
  ui.label(gui.success_message, {.size = 16, .wrap = true});
  ui.space(20);
  ui.end_centred();

  if (!gui.success_details.empty()) draw_details(gui.success_details, ui);

  ui.separator();
  ui.space(10);
  ui.begin_centred();
  const bool close_requested = ui.button("Close", {.min_width = 120, .min_height = 35});
  ui.end_centred();
  ui.space(10);
  return close_requested;
}

}  // namespace

void show_success_window(FullNodeWalletGUI& gui, Ui& ui) {
  const FloatingWindowOptions options{.title = gui.success_outcome == Outcome::failure ? "❌ Failed" : "✅ Success!",
                              .id = "success",
                              .initial_width = 600,
                              .min_width = 500,
                              .min_height = 300,
                              .collapsible = false,
                              .centred = true};
  bool close_requested = false;
  if (ui.begin_window(options, gui.show_success_dialog)) close_requested = draw_success_window(gui, ui);
  ui.end_window();
  if (close_requested) gui.show_success_dialog = false;
}

}  // namespace orvochain_fullnode_wallet::gui
