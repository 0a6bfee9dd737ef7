// A Ui that draws nothing: it records every item of a frame, in order, and
// plays input scripted by a test (clicks, typed text, F5, title-bar closes).
// Scripted input is for the next frame only: next_frame() clears the record
// and drops input the previous frame did not use.
//
// Combo boxes count as open, so their entries are recorded and clickable.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gui/ui.hpp"

namespace orvochain_fullnode_wallet::gui {

enum class ItemKind {
  label,
  clickable_label,
  hover_text,
  button,
  selectable,
  checkbox,
  link,
  text_input,
  combo,
  plot,
  separator,
  space,
  group_frame,
  scroll_area,
  window,
};

struct DrawnItem {
  ItemKind kind = ItemKind::label;
  std::string text;  // shown text; the id for inputs, combos, plots and scroll areas
  TextOptions text_options;
  bool enabled = true;
  bool selected = false;           // selectable, checkbox
  std::string value;               // text input (after the frame's edit), combo preview
  InputOptions input_options;      // text input (hint not kept)
  std::vector<PlotPoint> points;   // plot
  float amount = 0;                // space: points; scroll area: max height; window: initial width
  FloatingWindowOptions window_options;    // window (title and id not kept here: see text and window)
  std::string window;              // id of the floating window the item is in; empty in the panels
  std::string panel;               // "top", "central", "bottom" or empty inside a window
  std::string id_path;             // pushed ids joined by "/"
  int row = -1;                    // index of the row the item is in, -1 outside rows
};

class RecordingUi final : public Ui {
 public:
  // --- Driving ------------------------------------------------------------
  void next_frame();
  // Clicks the `occurrence`-th clickable item (button, selectable, link,
  // clickable label, checkbox) showing exactly `text` in the next frame.
  void click(std::string_view text, std::size_t occurrence = 0);
  // Replaces the content of the input named `id` in the next frame.
  void type(std::string_view id, std::string text);
  void press_f5() { f5_ = true; }
  // The title-bar close of the window with this id, in the next frame.
  void close_window(std::string_view id) { closes_.insert(std::string(id)); }

  // --- What the frame drew ------------------------------------------------
  [[nodiscard]] const std::vector<DrawnItem>& items() const { return items_; }
  // Items showing exactly `text` (any kind).
  [[nodiscard]] std::vector<const DrawnItem*> find(std::string_view text) const;
  [[nodiscard]] const DrawnItem* first(std::string_view text) const;
  [[nodiscard]] bool shows(std::string_view text) const { return first(text) != nullptr; }
  // The texts of labels, in order (all styles).
  [[nodiscard]] std::vector<std::string> labels() const;
  // Ids of the floating windows drawn this frame, in order.
  [[nodiscard]] std::vector<std::string> windows() const;
  [[nodiscard]] const std::string& clipboard() const { return clipboard_; }
  // How often forget_typed_text was called since the recording began.
  [[nodiscard]] std::size_t typed_text_forgotten() const { return forgotten_; }
  // Scripted clicks the frame did not use (a disabled or absent button).
  [[nodiscard]] std::size_t unused_clicks() const { return clicks_.size(); }

  // --- Ui -----------------------------------------------------------------
  void label(std::string_view text, const TextOptions& options) override;
  bool clickable_label(std::string_view text, const TextOptions& options) override;
  void hover_text(std::string_view text) override;
  bool button(std::string_view text, const ButtonOptions& options) override;
  bool selectable(std::string_view text, bool selected, const SelectableOptions& options) override;
  bool checkbox(std::string_view text, bool& value) override;
  bool link(std::string_view text) override;
  bool text_input(std::string_view id, std::string& value, const InputOptions& options) override;
  void forget_typed_text() override { ++forgotten_; }
  bool begin_combo(std::string_view id, std::string_view preview) override;
  void end_combo() override {}
  void line_plot(std::string_view id, std::span<const PlotPoint> points, const PlotOptions& options) override;
  void separator() override;
  void space(float points) override;
  void begin_row(bool wrap) override;
  void end_row() override;
  void begin_right_aligned() override {}
  void end_right_aligned() override {}
  void begin_centred() override {}
  void end_centred() override {}
  void begin_group_frame() override;
  void end_group_frame() override {}
  void begin_scroll_area(std::string_view id, float max_height, bool horizontal) override;
  void end_scroll_area() override {}
  void push_id(std::string_view id) override;
  void pop_id() override;
  void begin_top_panel() override { panel_ = "top"; }
  void end_top_panel() override { panel_.clear(); }
  void begin_central_panel() override { panel_ = "central"; }
  void end_central_panel() override { panel_.clear(); }
  void begin_tab_view() override {}
  void end_tab_view() override {}
  void begin_bottom_panel() override { panel_ = "bottom"; }
  void end_bottom_panel() override { panel_.clear(); }
  bool begin_window(const FloatingWindowOptions& options, bool& open) override;
  void end_window() override;
  bool f5_pressed() override { return f5_now_; }
  void set_clipboard(std::string_view text) override { clipboard_ = std::string(text); }

 private:
  DrawnItem& add(ItemKind kind, std::string_view text);
  // Uses up a scripted click on this text when one is due.
  bool take_click(std::string_view text);

  std::vector<DrawnItem> items_;
  std::map<std::string, std::size_t> seen_;      // clickable texts drawn so far this frame
  std::map<std::string, std::size_t> clicks_;    // text -> occurrence to click
  std::map<std::string, std::string> typed_;     // input id -> new content
  std::set<std::string> closes_;
  bool f5_ = false, f5_now_ = false;
  std::string clipboard_;
  std::string panel_, window_;
  std::vector<std::string> ids_;
  std::vector<int> rows_;
  int next_row_ = 0;
  std::size_t forgotten_ = 0;
};

}  // namespace orvochain_fullnode_wallet::gui
