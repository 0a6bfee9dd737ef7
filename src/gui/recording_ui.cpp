/*
 * Implements the recording Ui. Each drawing call appends a DrawnItem tagged with the current
 * window, panel, joined id path and row. Each clickable call checks for a scripted click keyed by
 * text and occurrence. seen_ counts how many clickables with a given text the frame has drawn, so
 * click("OK", 1) fires on the second "OK". next_frame resets the per-frame record and the layout
 * context.
 */
#include "gui/recording_ui.hpp"

namespace orvochain_fullnode_wallet::gui {

// One F5 press lasts exactly one frame: press_f5 latches f5_, this moves it to f5_now_, which
// f5_pressed reports all frame, and then clears the latch.
void RecordingUi::next_frame() {
  items_.clear();
  seen_.clear();
  f5_now_ = f5_;
  f5_ = false;
  panel_.clear();
  window_.clear();
  ids_.clear();
  rows_.clear();
  // Row numbers restart at 0 each frame, so the same layout gives the same row indices.
  next_row_ = 0;
}

// The map holds one occurrence per text, so a second click on the same text replaces the first.
void RecordingUi::click(std::string_view text, std::size_t occurrence) { clicks_[std::string(text)] = occurrence; }

// Likewise one pending content per input id; the latest call wins.
void RecordingUi::type(std::string_view id, std::string text) { typed_[std::string(id)] = std::move(text); }

std::vector<const DrawnItem*> RecordingUi::find(std::string_view text) const {
  std::vector<const DrawnItem*> out;
  for (const auto& item : items_) {
    if (item.text == text) out.push_back(&item);
  }
  return out;
}

const DrawnItem* RecordingUi::first(std::string_view text) const {
  for (const auto& item : items_) {
    if (item.text == text) return &item;
  }
  return nullptr;
}

std::vector<std::string> RecordingUi::labels() const {
  std::vector<std::string> out;
  for (const auto& item : items_) {
    if (item.kind == ItemKind::label || item.kind == ItemKind::clickable_label) out.push_back(item.text);
  }
  return out;
}

std::vector<std::string> RecordingUi::windows() const {
  std::vector<std::string> out;
  for (const auto& item : items_) {
    if (item.kind == ItemKind::window) out.push_back(item.window);
  }
  return out;
}

// Returns a reference to the vector's last element, which the next emplace_back may move, so
// callers set their fields at once. Pushed ids "a" and "b" give the id_path "a/b".
DrawnItem& RecordingUi::add(ItemKind kind, std::string_view text) {
  DrawnItem& item = items_.emplace_back();
  item.kind = kind;
  item.text = std::string(text);
  item.window = window_;
  item.panel = panel_;
  for (const auto& id : ids_) {
    if (!item.id_path.empty()) item.id_path += '/';
    item.id_path += id;
  }
  item.row = rows_.empty() ? -1 : rows_.back();
  return item;
}

bool RecordingUi::take_click(std::string_view text) {
  const std::string key(text);
  // The post-increment gives this item's occurrence number among same-text clickables in this
  // frame, 0 for the first. A matching click is erased, so it fires only once.
  const std::size_t index = seen_[key]++;
  auto it = clicks_.find(key);
  if (it == clicks_.end() || it->second != index) return false;
  clicks_.erase(it);
  return true;
}

void RecordingUi::label(std::string_view text, const TextOptions& options) {
  add(ItemKind::label, text).text_options = options;
}

bool RecordingUi::clickable_label(std::string_view text, const TextOptions& options) {
  add(ItemKind::clickable_label, text).text_options = options;
  return take_click(text);
}

void RecordingUi::hover_text(std::string_view text) { add(ItemKind::hover_text, text); }

bool RecordingUi::button(std::string_view text, const ButtonOptions& options) {
  DrawnItem& item = add(ItemKind::button, text);
  item.enabled = options.enabled;
  // A disabled button keeps its scripted click unused, so a test can see it.
  if (!options.enabled) {
    // A disabled button still takes an occurrence number, so later buttons with the same text keep
    // the indices a test counts by.
    ++seen_[std::string(text)];
    return false;
  }
  return take_click(text);
}

bool RecordingUi::selectable(std::string_view text, bool selected, const SelectableOptions& /*options*/) {
  add(ItemKind::selectable, text).selected = selected;
  return take_click(text);
}

bool RecordingUi::checkbox(std::string_view text, bool& value) {
  // The click is taken before recording, so the item shows the toggled value, as after a real
  // click.
  const bool clicked = take_click(text);
  if (clicked) value = !value;
  add(ItemKind::checkbox, text).selected = value;
  return clicked;
}

bool RecordingUi::link(std::string_view text) {
  add(ItemKind::link, text);
  return take_click(text);
}

bool RecordingUi::text_input(std::string_view id, std::string& value, const InputOptions& options) {
  bool changed = false;
  if (auto it = typed_.find(std::string(id)); it != typed_.end()) {
    // Typing the content already held uses up the scripted text but reports no change.
    changed = it->second != value;
    value = std::move(it->second);
    typed_.erase(it);
  }
  DrawnItem& item = add(ItemKind::text_input, id);
  item.value = value;
  item.input_options = options;
  item.input_options.hint = {};
  return changed;
}

bool RecordingUi::begin_combo(std::string_view id, std::string_view preview) {
  add(ItemKind::combo, id).value = std::string(preview);
  // Always true, so the entries between this and end_combo are drawn, recorded and clickable.
  return true;
}

void RecordingUi::line_plot(std::string_view id, std::span<const PlotPoint> points, const PlotOptions& options) {
  DrawnItem& item = add(ItemKind::plot, id);
  item.points.assign(points.begin(), points.end());
  item.amount = options.height;
}

void RecordingUi::separator() { add(ItemKind::separator, ""); }

void RecordingUi::space(float points) { add(ItemKind::space, "").amount = points; }

// Each row gets a fresh index, nested rows included; end_row pops it, so later items get the
// enclosing row's index again.
void RecordingUi::begin_row(bool /*wrap*/) { rows_.push_back(next_row_++); }

void RecordingUi::end_row() {
  if (!rows_.empty()) rows_.pop_back();
}

void RecordingUi::begin_group_frame() { add(ItemKind::group_frame, ""); }

void RecordingUi::begin_scroll_area(std::string_view id, float max_height, bool /*horizontal*/) {
  add(ItemKind::scroll_area, id).amount = max_height;
}

void RecordingUi::push_id(std::string_view id) { ids_.emplace_back(id); }

void RecordingUi::pop_id() {
  if (!ids_.empty()) ids_.pop_back();
}

bool RecordingUi::begin_window(const FloatingWindowOptions& options, bool& open) {
  // Set before add, so the window item itself carries its own id in `window`, like the items drawn
  // inside it.
  window_ = std::string(options.id);
  DrawnItem& item = add(ItemKind::window, options.title);
  item.window_options = options;
  // The title and id are dropped from the copy because they are kept in text and window.
  item.window_options.title = {};
  item.window_options.id = {};
  item.amount = options.initial_width;
  // A scripted close applies once: it is erased when that window is drawn and sets open to false.
  // The call still returns true, so that frame's contents are recorded.
  if (closes_.erase(window_) > 0) open = false;
  return true;
}

// Items drawn after this get an empty window, as items in the panels do.
void RecordingUi::end_window() { window_.clear(); }

}  // namespace orvochain_fullnode_wallet::gui
