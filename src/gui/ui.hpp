// The narrow drawing interface of the window. Views, windows and the frame draw
// through it only; ImGuiUi (imgui_ui.hpp) draws with Dear ImGui and RecordingUi
// (recording_ui.hpp) records what was drawn and plays scripted input for tests.
//
// Every text passed in is drawn as it is: never read as a format string, never
// cut at "##". Texts are UTF-8. Calls happen on the interface thread only.
//
// Begin/end pairs must match; the Scoped* helpers below pair them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "gui/fonts.hpp"

namespace orvochain_fullnode_wallet::gui {

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

namespace colours {
inline constexpr Colour kRed{255, 0, 0};
inline constexpr Colour kGreen{0, 255, 0};
inline constexpr Colour kYellow{255, 255, 0};
inline constexpr Colour kGold{255, 215, 0};
inline constexpr Colour kOrange{255, 165, 0};
inline constexpr Colour kLightBlue{173, 216, 230};
inline constexpr Colour kLightGreen{144, 238, 144};
inline constexpr Colour kGrey{160, 160, 160};
inline constexpr Colour kBannerGreen{16, 185, 129};
}  // namespace colours

struct TextOptions {
  std::optional<Colour> colour;
  TextStyle style = TextStyle::body;
  float size = 0;     // points; 0: the style's size
  bool wrap = false;  // wrap at the right edge of the area instead of running past it
  // More than 0: a text that would take more lines than this in its room is
  // shown cut, ending in "…" (the caller keeps it whole, to copy or show
  // elsewhere). In a row, the room is what the row's other items leave,
  // shared fairly among the row's labels that may be cut.
  int max_lines = 0;
  bool secret = false;  // a private key: shown, but never written anywhere else (the layout file)
  // A refusal: when it first shows (or its text changes), a window too small
  // for its content scrolls to bring it into view together with the row of
  // buttons next to it (the row that follows it, else the one before it).
  bool keep_in_view = false;
};

struct ButtonOptions {
  bool enabled = true;
  float min_width = 0, min_height = 0;
};

struct SelectableOptions {
  // Out of a row a selectable spans its list, and a text too wide for it is
  // cut, ending in "…"; this many bytes at its end (a balance after a
  // wallet's name) stay whole after the "…", and a change in them leaves it
  // the same entry.
  std::size_t whole_end = 0;
};

struct InputOptions {
  int rows = 1;         // more than 1: a multi-line input this many rows high
  bool masked = false;  // shows dots instead of the characters (keys)
  float width = 0;      // 0: the area's default width; the field grows with long text
  std::string_view hint;
  bool take_focus = false;  // puts the keyboard cursor in this field (this frame)
};

// Every floating window stays inside the main window: it is never larger,
// and one that would reach past an edge is moved back in. It opens below the
// banner, centred across the main window (unless `centred`), and grows to show
// content that appears later (a refusal); what still does not fit scrolls.
// Inside it, a text too long for the room left to it wraps.
struct FloatingWindowOptions {
  std::string_view title;  // shown in the title bar; may change between frames
  std::string_view id;     // stable identity of the window
  float initial_width = 0;  // set at each opening, the height fitted to the content; 0: the toolkit's choice
  float min_width = 0, min_height = 0;
  bool collapsible = true;
  bool centred = false;  // fixed on the centre of the free area; cannot be dragged
  // Resized to its content every frame (min_width, min_height still hold); its
  // content is laid out in its initial (or minimum) width, so long texts wrap
  // or scroll in their fields instead of widening it.
  bool fit_content = false;
};

// One point of a line plot: (x, y).
using PlotPoint = std::pair<double, double>;

struct PlotOptions {
  float height = 200;
  Colour line_colour = colours::kGreen;
  float line_width = 1.5f;
};

class Ui {
 public:
  virtual ~Ui() = default;

  // --- Text ---------------------------------------------------------------
  virtual void label(std::string_view text, const TextOptions& options = {}) = 0;
  void heading(std::string_view text) { label(text, {.style = TextStyle::heading}); }
  void coloured(std::string_view text, Colour colour) { label(text, {.colour = colour}); }
  // A label that reacts to clicks; true in the frame it was clicked.
  virtual bool clickable_label(std::string_view text, const TextOptions& options = {}) = 0;
  // Hover text of the item drawn last.
  virtual void hover_text(std::string_view text) = 0;

  // --- Widgets ------------------------------------------------------------
  // True in the frame the button was clicked (never when disabled).
  virtual bool button(std::string_view text, const ButtonOptions& options = {}) = 0;
  virtual bool selectable(std::string_view text, bool selected, const SelectableOptions& options = {}) = 0;
  virtual bool checkbox(std::string_view text, bool& value) = 0;
  // A text link; true when clicked. The caller decides where it leads.
  virtual bool link(std::string_view text) = 0;
  // Edits `value` in place; true when it changed. `id` names the field (not shown).
  virtual bool text_input(std::string_view id, std::string& value, const InputOptions& options = {}) = 0;
  // Wipes the toolkit's own copies of the text last edited in an input (its
  // edit buffers and undo history) and ends that input's editing. For secrets
  // typed by the user, once the window has handed them on.
  virtual void forget_typed_text() = 0;
  // A drop-down: true while open, then draw its entries with selectable() and
  // call end_combo(). Its box and its open list stay inside the main window
  // (a long preview is cut with "…", and so are long entries).
  virtual bool begin_combo(std::string_view id, std::string_view preview) = 0;
  virtual void end_combo() = 0;
  virtual void line_plot(std::string_view id, std::span<const PlotPoint> points, const PlotOptions& options = {}) = 0;

  // --- Layout -------------------------------------------------------------
  // Inside a top-down area a horizontal line; inside a row a vertical one.
  virtual void separator() = 0;
  virtual void space(float points) = 0;
  // Items side by side; `wrap` continues on a new line when the next one would not fit.
  virtual void begin_row(bool wrap = false) = 0;
  virtual void end_row() = 0;
  // Right-to-left, vertically centred area filling the rest of the current row.
  virtual void begin_right_aligned() = 0;
  virtual void end_right_aligned() = 0;
  // The items in between are centred horizontally, each on its own line.
  virtual void begin_centred() = 0;
  virtual void end_centred() = 0;
  // A frame: 6-point inner margin, the style's border and rounding, no fill.
  virtual void begin_group_frame() = 0;
  virtual void end_group_frame() = 0;
  // Vertical scrolling; max_height 0: no limit (shrinks to the content).
  virtual void begin_scroll_area(std::string_view id, float max_height = 0, bool horizontal = false) = 0;
  virtual void end_scroll_area() = 0;
  // Distinguishes widgets with the same text (one per wallet card, say).
  virtual void push_id(std::string_view id) = 0;
  virtual void pop_id() = 0;

  // --- Panels and windows -------------------------------------------------
  virtual void begin_top_panel() = 0;
  virtual void end_top_panel() = 0;
  virtual void begin_central_panel() = 0;
  virtual void end_central_panel() = 0;
  // Inside the central panel: the rest of the panel, which scrolls on its own;
  // what the panel drew before it (the banner) stays in view.
  virtual void begin_tab_view() = 0;
  virtual void end_tab_view() = 0;
  virtual void begin_bottom_panel() = 0;
  virtual void end_bottom_panel() = 0;
  // A floating window shown while `open` is set; its title-bar close clears it.
  // True when the body is to be drawn; call end_window() whatever it returned.
  virtual bool begin_window(const FloatingWindowOptions& options, bool& open) = 0;
  virtual void end_window() = 0;

  // --- Input and system ---------------------------------------------------
  // True in a frame that received a key-down of F5; the auto-repeats of a
  // held key count too (the refresh they ask for folds into one in flight).
  virtual bool f5_pressed() = 0;
  virtual void set_clipboard(std::string_view text) = 0;
};

// Begin/end pairs as scopes.
class ScopedRow {
 public:
  explicit ScopedRow(Ui& ui, bool wrap = false) : ui_(ui) { ui_.begin_row(wrap); }
  ~ScopedRow() { ui_.end_row(); }
  ScopedRow(const ScopedRow&) = delete;
  ScopedRow& operator=(const ScopedRow&) = delete;

 private:
  Ui& ui_;
};

class ScopedGroupFrame {
 public:
  explicit ScopedGroupFrame(Ui& ui) : ui_(ui) { ui_.begin_group_frame(); }
  ~ScopedGroupFrame() { ui_.end_group_frame(); }
  ScopedGroupFrame(const ScopedGroupFrame&) = delete;
  ScopedGroupFrame& operator=(const ScopedGroupFrame&) = delete;

 private:
  Ui& ui_;
};

class ScopedScrollArea {
 public:
  ScopedScrollArea(Ui& ui, std::string_view id, float max_height = 0, bool horizontal = false) : ui_(ui) {
    ui_.begin_scroll_area(id, max_height, horizontal);
  }
  ~ScopedScrollArea() { ui_.end_scroll_area(); }
  ScopedScrollArea(const ScopedScrollArea&) = delete;
  ScopedScrollArea& operator=(const ScopedScrollArea&) = delete;

 private:
  Ui& ui_;
};

class ScopedId {
 public:
  ScopedId(Ui& ui, std::string_view id) : ui_(ui) { ui_.push_id(id); }
  ~ScopedId() { ui_.pop_id(); }
  ScopedId(const ScopedId&) = delete;
  ScopedId& operator=(const ScopedId&) = delete;

 private:
  Ui& ui_;
};

}  // namespace orvochain_fullnode_wallet::gui
