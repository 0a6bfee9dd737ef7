// The Ui over Dear ImGui, used inside the window shell's frame callback.
//
// Every text goes through display_text (pictographs.hpp) and is drawn as
// unformatted text; widget texts that hold "##" are drawn without ImGui's
// label parsing, so no outside text is cut or read as an id.
//
// Panels: the top, central and bottom panels share one undecorated window
// over the whole viewport; the central panel's tab view is a scrolling child
// that leaves room for the bottom panel (its height from the previous frame).
// Floating windows are ImGui windows of their own, kept inside the viewport:
// their size is capped at it, and each frame moves one that reaches past an
// edge (by its size in the last frame) back in. One that is not fitted to its
// content every frame fits its height again when its content changes (only
// growing once the user has resized it). In a floating window a label too
// long for its room wraps, as does one that asks to anywhere; in a row its
// room is what the row left beside it in the last frame (at least two fifths
// of the row). A label that may be cut gets, in a row, a fair share of what
// the row's other items left in the last frame. A refusal kept in view
// scrolls its window once the row of buttons next to it is drawn.
//
// For tests that drive the window from outside: when ORVOCHAIN_GUI_LAYOUT_FILE
// names a file, each frame whose items moved or changed rewrites it with one
// line per item: kind, x, y, width, height (window pixels) and its text (the
// id for inputs and combo boxes), tab-separated. A floating window is a line
// of kind "window" and one of kind "close" (its title bar's close box), each
// with the window's id as text. After an item, lines of kind "hovered" (the
// pointer is on it), "pressed" (held down) and "keyboard" (a field being
// edited; its text is its length and selection in characters) tell what the
// frame saw. A region that shows only part of what it holds (the tab view, a
// scroll area with a height limit, an open drop-down list, a floating
// window's inside) is a line of kind "area" with the rectangle its content is
// drawn in (less its scroll bar) and a name ("tab view", "scroll {id}",
// "list {id}", "window {id}"), and a line of kind "area_end" after what it
// holds. An open drop-down's box has no lines of what the frame saw after it.
//
// The second press of a double click goes to the item that took the first
// press, or to nothing: the first click's action may have put another item
// under the pointer (a button that replaces the one clicked, a row that slides
// left), and the user aimed at what was there before. Every item drawn here or
// by the toolkit itself (a title bar's close box) gets the rule; a double click
// in a field still reaches it. The toolkit says which presses are double
// clicks (the window shell tells it by when they came). A slower second click
// meets the same: an item that came under a still pointer takes a press only
// once the pointer has moved or half a second has passed since it came there
// (still_pointer.hpp); the press counts from the earliest it may have come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/still_pointer.hpp"
#include "gui/ui.hpp"

struct ImVec2;

namespace orvochain_fullnode_wallet::gui {

class ImGuiUi final : public Ui {
 public:
  ImGuiUi();
  // Call at the start of every frame, before the first item.
  void begin_frame();
  // Call at the end of every frame, after the last item (before the toolkit
  // ends its frame).
  void end_frame();

  void label(std::string_view text, const TextOptions& options) override;
  bool clickable_label(std::string_view text, const TextOptions& options) override;
  void hover_text(std::string_view text) override;
  bool button(std::string_view text, const ButtonOptions& options) override;
  bool selectable(std::string_view text, bool selected, const SelectableOptions& options) override;
  bool checkbox(std::string_view text, bool& value) override;
  bool link(std::string_view text) override;
  bool text_input(std::string_view id, std::string& value, const InputOptions& options) override;
  void forget_typed_text() override;
  bool begin_combo(std::string_view id, std::string_view preview) override;
  void end_combo() override;
  void line_plot(std::string_view id, std::span<const PlotPoint> points, const PlotOptions& options) override;
  void separator() override;
  void space(float points) override;
  void begin_row(bool wrap) override;
  void end_row() override;
  void begin_right_aligned() override;
  void end_right_aligned() override;
  void begin_centred() override;
  void end_centred() override;
  void begin_group_frame() override;
  void end_group_frame() override;
  void begin_scroll_area(std::string_view id, float max_height, bool horizontal) override;
  void end_scroll_area() override;
  void push_id(std::string_view id) override;
  void pop_id() override;
  void begin_top_panel() override;
  void end_top_panel() override;
  void begin_central_panel() override;
  void end_central_panel() override;
  void begin_tab_view() override;
  void end_tab_view() override;
  void begin_bottom_panel() override;
  void end_bottom_panel() override;
  bool begin_window(const FloatingWindowOptions& options, bool& open) override;
  void end_window() override;
  bool f5_pressed() override;
  void set_clipboard(std::string_view text) override;

 private:
  enum class Flow { vertical, row, right_aligned, centred };
  struct Level {
    Flow flow = Flow::vertical;
    bool wrap = false;
    bool first = true;
    float left_edge = 0;   // screen x where the level's content starts
    float right_edge = 0;  // screen x where the level's content ends
    float right_x = 0;     // right_aligned: where the next item ends
    int ordinal = 0;       // row: its place among the window's rows this frame
    unsigned key = 0;      // row: its identity from frame to frame
    int labels = 0;        // row: wrapping or cut labels drawn in it so far
    // Row: each text input's and wrapping label's key and right edge, to
    // learn what the row draws right of it.
    std::vector<std::pair<unsigned, float>> measured;
    // Row: what its cut labels would take whole, and took as shown; where its
    // own flow of items ended, and the width of its right-aligned end.
    std::vector<float> wanted;
    float cut_shown = 0;
    float flow_right = 0;
    bool aligned = false;
    float aligned_width = 0;
  };
  // A row with cut labels as the last frame laid it out.
  struct RowRoom {
    float others = 0;           // taken by its items that are not cut labels, spacing included
    std::vector<float> wanted;  // its cut labels' whole widths, in order
  };
  struct FrameStart {
    float x = 0, y = 0, right = 0;
  };
  struct ScrollArea {
    unsigned id = 0;
    bool child = false;
  };

  Level& level() { return levels_.back(); }
  void push_level(Flow flow, bool wrap = false);
  void pop_level();
  // Places the next item, `width` wide (0 when unknown), in the current flow.
  void place(float width);
  // The label text ImGui may parse: `shown` itself, or an id when it holds "##".
  [[nodiscard]] bool needs_plain_drawing(const std::string& shown) const;
  // The room of the next cut label of `row`, which would take `wanted` whole.
  [[nodiscard]] float cut_room(const Level& row, float wanted) const;
  // Scrolls the window to the item drawn last, once per text shown, with the
  // row of buttons next to it: the row that follows it at its level, else
  // the row drawn before it (the end of the window decides).
  void keep_in_view(std::string_view text);
  // Adds the item drawn last to the layout file's next content (and notes
  // whether it is drawn under the pointer).
  void note(std::string_view kind, std::string_view text);
  // Adds an item at `min`..`max` (screen); `with_state`: it is the item drawn
  // last, and what the frame saw of it follows.
  void note_box(std::string_view kind, std::string_view text, const ImVec2& min, const ImVec2& max, bool with_state);
  // Adds the start (the current window's visible rectangle, named "{kind}
  // {id}") or the end of an area to the layout file's next content.
  void note_area(std::string_view kind, std::string_view id = {});
  void note_area_end();
  // Whether this frame's press may not go to the item `id` (not one held
  // since before this frame): the press is the second of a double click and
  // `id` did not take the press before, or `id` is `under_pointer` and too
  // new there.
  [[nodiscard]] bool refuses_press(unsigned id, bool under_pointer = true) const;
  // A text that acts on a click (it has no id of its own): whether it was
  // clicked in this frame, under the rule above.
  bool text_clicked(std::string_view text);
  void write_layout();

  std::vector<Level> levels_;
  std::vector<std::vector<Level>> saved_levels_;  // of the panels, while a floating window is drawn
  std::vector<FrameStart> frames_;
  std::vector<ScrollArea> scrolls_;
  std::unordered_map<unsigned, float> content_heights_;  // scroll areas' content, from the last frame
  // What a row drew right of each text input (and, in floating windows, each
  // label) in the last frame: the item leaves that much room, so the buttons
  // beside it stay in the window.
  std::unordered_map<unsigned, float> after_widths_;
  // Rows with cut labels: as the last frame laid them out, and as this one does.
  std::unordered_map<unsigned, RowRoom> row_rooms_, next_row_rooms_;
  // Floating windows: their content height in the last frame seen, and the
  // text each keeps in view with the frames it was drawn in.
  std::unordered_map<unsigned, float> window_content_heights_;
  struct KeptInView {
    std::size_t text_hash = 0;
    std::uint64_t frame = 0;
    std::uint64_t since = 0;  // the first of the frames in a row that drew it
  };
  std::unordered_map<unsigned, KeptInView> kept_in_view_;
  // A text waiting for the row of buttons it is kept in view with, in the
  // floating window being drawn.
  struct PendingView {
    unsigned window = 0;
    std::size_t depth = 0;  // its level: the row must be a sibling
    float top = 0, bottom = 0;
    std::optional<std::pair<float, float>> row_before;  // top and bottom
  };
  std::optional<PendingView> pending_view_;
  std::optional<std::pair<float, float>> last_row_;  // the current window's last row, top and bottom
  std::uint64_t frame_ = 0;
  // The left mouse button: whether it went down in this frame, as the second
  // press of a double click, and the earliest it may have come (the toolkit's
  // clock); the item that took the last press (0: none) and the one active as
  // the frame began; a text under the pointer, and one that took this press.
  bool pressed_ = false;
  bool double_pressed_ = false;
  double press_came_after_ = 0;
  unsigned last_press_taker_ = 0;
  unsigned held_at_start_ = 0;
  unsigned text_under_ = 0;
  unsigned seen_under_ = 0;  // an item drawn under the pointer, taking it or not
  unsigned text_taker_ = 0;
  StillPointer still_pointer_;
  bool in_window_ = false;     // a floating window is being drawn
  bool window_wraps_ = false;  // ... and its width is settled, so long labels wrap
  int window_rows_ = 0;        // rows begun in the current window (or the panels) this frame
  std::vector<int> saved_rows_;  // the panels', while a floating window is drawn
  float bottom_height_ = 64;                               // the bottom panel's, from the last frame
  float central_min_y_ = 0, central_max_y_ = 0;            // the free area, for centred windows
  float tab_view_top_ = 0;                                 // below the banner: where windows open
  float bottom_start_y_ = 0;
  bool root_open_ = false;
  std::string layout_path_;  // empty: no layout file
  std::string layout_, written_layout_;
};

}  // namespace orvochain_fullnode_wallet::gui
