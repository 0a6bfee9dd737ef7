#include "gui/imgui_ui.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <span>

#include "gui/fonts.hpp"
#include "gui/pictographs.hpp"
#include "gui/text_cuts.hpp"
#include "gui/window_shell.hpp"
#include "wallet/secret_string.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

constexpr float kFrameMargin = 6.0F;
constexpr float kDefaultInputWidth = 250.0F;
constexpr ImU32 kLinkColour = IM_COL32(90, 170, 255, 255);
constexpr std::string_view kHiddenText = "(hidden)";  // a secret label's text in the layout file
constexpr std::uint64_t kSettlingFrames = 3;          // a refusal is kept in view in its first frames
// An item that came under a still pointer takes a press only this long after
// it came there: longer than a slow double click takes.
constexpr double kNewUnderPointerSeconds = 0.5;
// The pointer is still within this many pixels: the toolkit's double-click
// distance.
constexpr double kStillPointerPixels = 6.0;
// An item counts as under the pointer where the user sees it there, also
// while an open list, a held item or its being disabled keeps it from
// taking the pointer.
constexpr ImGuiHoveredFlags kSeenUnderPointer = ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                                                ImGuiHoveredFlags_AllowWhenBlockedByActiveItem |
                                                ImGuiHoveredFlags_AllowWhenDisabled;

ImVec4 to_vec4(Colour c) { return ImVec4(c.r / 255.0F, c.g / 255.0F, c.b / 255.0F, 1.0F); }

// Text of size 16 and up in the body style uses the larger body font.
TextStyle style_of(const TextOptions& options) {
  if (options.style == TextStyle::body && options.size >= 16.0F) return TextStyle::large;
  return options.style;
}

ImVec2 text_size(const std::string& shown) {
  return ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), /*hide_text_after_double_hash=*/false);
}

class FontScope {
 public:
  explicit FontScope(TextStyle style) { ImGui::PushFont(font(style)); }
  ~FontScope() { ImGui::PopFont(); }
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;
};

class TextColourScope {
 public:
  explicit TextColourScope(std::optional<Colour> colour) : pushed_(colour.has_value()) {
    if (pushed_) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*colour));
  }
  ~TextColourScope() {
    if (pushed_) ImGui::PopStyleColor();
  }
  TextColourScope(const TextColourScope&) = delete;
  TextColourScope& operator=(const TextColourScope&) = delete;

 private:
  bool pushed_;
};

void draw_text_at(ImVec2 at, const std::string& shown) {
  ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), shown.data(),
                                      shown.data() + shown.size());
}

// Scrolls `window` so that its lines from `top` to `bottom` (screen y) show;
// of a span taller than the window, the end nearest the buttons shows
// (`buttons_below`: its lower end).
void scroll_into_view(ImGuiWindow* window, float top, float bottom, bool buttons_below) {
  const float visible = window->InnerRect.GetHeight() - 2 * window->WindowPadding.y;
  if (bottom - top > visible) {
    if (buttons_below) {
      top = bottom - visible;
    } else {
      bottom = top + visible;
    }
  }
  const ImRect target(window->InnerRect.Min.x, top, window->InnerRect.Max.x, bottom);
  ImGui::ScrollToRect(window, target, ImGuiScrollFlags_KeepVisibleCenterY);
}

// Where a text goes inside the last item's rectangle when ImGui does not draw it.
ImVec2 centred_in_item(const std::string& shown) {
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax(), size = text_size(shown);
  return ImVec2(min.x + (max.x - min.x - size.x) * 0.5F, min.y + (max.y - min.y - size.y) * 0.5F);
}

}  // namespace

ImGuiUi::ImGuiUi() : still_pointer_(kNewUnderPointerSeconds, kStillPointerPixels) {
  if (const char* path = std::getenv("ORVOCHAIN_GUI_LAYOUT_FILE")) layout_path_ = path;
}

void ImGuiUi::note(std::string_view kind, std::string_view text) {
  if (ImGui::GetItemID() != 0 && ImGui::IsItemHovered(kSeenUnderPointer)) seen_under_ = ImGui::GetItemID();
  note_box(kind, text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), /*with_state=*/true);
}

void ImGuiUi::note_box(std::string_view kind, std::string_view text, const ImVec2& min, const ImVec2& max,
                       bool with_state) {
  if (layout_path_.empty()) return;
  const auto line = [&](std::string_view k, std::string_view t) {
    layout_ += fmt::format("{}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{}\n", k, min.x, min.y, max.x - min.x, max.y - min.y, t);
  };
  line(kind, text);
  if (!with_state) return;
  // What this frame saw of the pointer and keyboard on the item, so a driver
  // can wait for its press to land instead of guessing a frame's length.
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  if (hovered) line("hovered", "");
  const bool has_id = ImGui::GetItemID() != 0;  // texts have none: held is pointer down on them
  // A press the item may not keep (end_frame lets it go) is not its.
  const bool active = has_id && ImGui::IsItemActive() && !refuses_press(ImGui::GetItemID());
  if (has_id ? active : hovered && ImGui::IsMouseDown(ImGuiMouseButton_Left)) line("pressed", "");
  // A field being edited: its length and selection in characters, never its text.
  if (const ImGuiInputTextState* state = has_id ? ImGui::GetInputTextState(ImGui::GetItemID()) : nullptr;
      state != nullptr && active) {
    line("keyboard", fmt::format("{} {}", state->CurLenW, std::abs(state->Stb.select_end - state->Stb.select_start)));
  }
}

void ImGuiUi::note_area(std::string_view kind, std::string_view id) {
  if (layout_path_.empty()) return;
  // Where the window's content shows: inside its borders, left of its scroll bar.
  const ImRect r = ImGui::GetCurrentWindow()->InnerClipRect;
  layout_ += fmt::format("area\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{}{}{}\n", r.Min.x, r.Min.y, r.GetWidth(),
                         r.GetHeight(), kind, id.empty() ? "" : " ", id);
}

void ImGuiUi::note_area_end() {
  if (!layout_path_.empty()) layout_ += "area_end\t0\t0\t0\t0\t\n";
}

void ImGuiUi::write_layout() {
  if (layout_path_.empty() || layout_ == written_layout_) return;
  // Written beside and renamed, so a reader never sees half a frame.
  const std::string partial = layout_path_ + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << layout_;
    if (!out) return;
  }
  if (std::rename(partial.c_str(), layout_path_.c_str()) == 0) written_layout_ = layout_;
}

void ImGuiUi::begin_frame() {
  ++frame_;
  const ImGuiIO& io = ImGui::GetIO();
  pressed_ = io.MouseClicked[ImGuiMouseButton_Left];
  double_pressed_ = pressed_ && io.MouseDoubleClicked[ImGuiMouseButton_Left];
  press_came_after_ = ImGui::GetTime() - left_press_age();
  held_at_start_ = ImGui::GetActiveID();
  seen_under_ = text_under_ = text_taker_ = 0;
  std::optional<StillPointer::Place> pointer;
  if (ImGui::IsMousePosValid(&io.MousePos)) pointer = StillPointer::Place{io.MousePos.x, io.MousePos.y};
  still_pointer_.begin_frame(ImGui::GetTime(), pointer, io.MouseWheel != 0 || io.MouseWheelH != 0);
  in_window_ = window_wraps_ = false;
  window_rows_ = 0;
  saved_rows_.clear();
  // Rows not drawn in the last frame are forgotten.
  row_rooms_ = std::move(next_row_rooms_);
  next_row_rooms_.clear();
  layout_.clear();
  levels_.clear();
  frames_.clear();
  scrolls_.clear();
  root_open_ = false;
}

bool ImGuiUi::refuses_press(unsigned id, bool under_pointer) const {
  if (!pressed_ || id == held_at_start_) return false;
  if (double_pressed_ && id != last_press_taker_) return true;
  return under_pointer && still_pointer_.too_new(id, press_came_after_);
}

bool ImGuiUi::text_clicked(std::string_view text) {
  // A click needs the pointer on it: no name is built for a text it is not on.
  if (!ImGui::IsItemHovered(kSeenUnderPointer)) return false;
  const std::string key = fmt::format("##text:{}", text);
  const ImGuiID id = ImGui::GetID(key.c_str());
  text_under_ = id;
  if (!ImGui::IsItemClicked()) return false;
  if (refuses_press(id)) return false;
  text_taker_ = id;
  return true;
}

void ImGuiUi::end_frame() {
  // The item under the pointer: a text that acts on a click, else the
  // toolkit's, else one drawn there that cannot take the pointer now (none
  // over a window's empty space). An item the pointer moved onto while a
  // list was open is under it when the list closes, not new there.
  const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredId;
  const unsigned under = text_under_ != 0 ? text_under_ : hovered != 0 ? hovered : seen_under_;
  if (pressed_) {
    // Items act on the release of a press they took: one that took a press it
    // may not have is let go before that. Which item took it is known only now
    // (also for the toolkit's own, such as a title bar's close box).
    ImGuiID taker = text_taker_ != 0 ? text_taker_ : ImGui::GetActiveID();
    // Only an item under the pointer can be new there (a window's move is not).
    if (refuses_press(taker, taker == under)) {
      if (taker == ImGui::GetActiveID()) ImGui::ClearActiveID();
      taker = 0;
    }
    last_press_taker_ = taker;
  }
  still_pointer_.end_frame(under, pressed_);
}

void ImGuiUi::push_level(Flow flow, bool wrap) {
  Level next;
  next.flow = flow;
  next.wrap = wrap;
  next.left_edge = ImGui::GetCursorScreenPos().x;
  next.right_edge =
      levels_.empty() ? ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x : levels_.back().right_edge;
  next.right_x = next.right_edge;
  levels_.push_back(next);
}

void ImGuiUi::pop_level() {
  if (!levels_.empty()) levels_.pop_back();
}

bool ImGuiUi::needs_plain_drawing(const std::string& shown) const { return shown.find("##") != std::string::npos; }

void ImGuiUi::place(float width) {
  if (levels_.empty()) return;
  Level& l = level();
  const ImGuiStyle& style = ImGui::GetStyle();
  switch (l.flow) {
    case Flow::vertical:
      break;
    case Flow::row:
      if (!l.first) {
        const float next_x = ImGui::GetItemRectMax().x + style.ItemSpacing.x;
        if (!l.wrap || width <= 0 || next_x + width <= l.right_edge) ImGui::SameLine();
      }
      break;
    case Flow::right_aligned: {
      // Right to left: the first item at the right end, the next to its left.
      ImGui::SameLine();
      l.right_x -= width;
      ImGui::SetCursorScreenPos(ImVec2(l.right_x, ImGui::GetCursorScreenPos().y));
      l.right_x -= style.ItemSpacing.x;
      break;
    }
    case Flow::centred:
      if (width > 0) {
        const float free = l.right_edge - ImGui::GetCursorScreenPos().x - width;
        if (free > 0) ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x + free * 0.5F,
                                                       ImGui::GetCursorScreenPos().y));
      }
      break;
  }
  l.first = false;
}

void ImGuiUi::label(std::string_view text, const TextOptions& options) {
  FontScope font_scope(style_of(options));
  TextColourScope colour(options.colour);
  const std::string whole = display_text(text);
  const float whole_width = text_size(whole).x;
  place(whole_width);
  const float x = ImGui::GetCursorScreenPos().x;
  Level* l = levels_.empty() ? nullptr : &level();
  const bool in_row = l != nullptr && l->flow == Flow::row;
  // In a floating window whose width is settled every text wraps; elsewhere
  // the ones that ask to. A text that fits on its line is laid out like any
  // other (centred where its level centres).
  const bool wraps = l != nullptr && l->flow != Flow::right_aligned && (window_wraps_ || options.wrap);
  const bool cuts = options.max_lines > 0;
  // Where the text must end: the level's edge, less what the row drew right
  // of it last time (a button, say) for a wrapping text, or its share of the
  // row for one that is cut.
  float right = l != nullptr ? l->right_edge : x + whole_width;
  unsigned key = 0;
  if (in_row && (wraps || cuts)) key = ImGui::GetID(fmt::format("##row{}.label{}", l->ordinal, l->labels++).c_str());
  if (in_row && wraps) {
    // Never so little room that the text becomes a narrow column.
    const auto after = after_widths_.find(key);
    const float reserved = after != after_widths_.end() ? after->second : 0.0F;
    const float least = std::max((l->right_edge - l->left_edge) * 0.4F, 60.0F);
    right = x + std::max(l->right_edge - x - reserved, least);
  } else if (in_row && cuts) {
    right = x + std::min(cut_room(*l, whole_width), l->right_edge - x);
  }

  std::string cut;  // the text shown, when it is cut
  std::string shown_cut;
  const std::string* shown = &whole;
  if (cuts) {
    const float room = std::max(right - x, 1.0F);
    const float most = static_cast<float>(options.max_lines) * ImGui::GetTextLineHeight() + 0.5F;
    const auto fits = [&](std::string_view head) {
      const std::string d = display_text(head);
      const ImVec2 size = ImGui::CalcTextSize(d.data(), d.data() + d.size(), false, wraps ? room : -1.0F);
      return size.x <= room + 0.5F && size.y <= most;
    };
    if (!fits(text)) {
      cut = cut_to_fit(text, fits);
      shown_cut = display_text(cut);
      shown = &shown_cut;
    }
  }
  if (wraps && x + text_size(*shown).x > right) {
    ImGui::PushTextWrapPos(right - ImGui::GetWindowPos().x);
    ImGui::TextUnformatted(shown->data(), shown->data() + shown->size());
    ImGui::PopTextWrapPos();
  } else {
    ImGui::TextUnformatted(shown->data(), shown->data() + shown->size());
  }
  if (key != 0) l->measured.emplace_back(key, ImGui::GetItemRectMax().x);
  if (in_row && cuts && !wraps) {
    l->wanted.push_back(whole_width);
    l->cut_shown += ImGui::GetItemRectSize().x;
  }
  note("label", options.secret ? kHiddenText : cut.empty() ? text : std::string_view(cut));
  if (options.keep_in_view) keep_in_view(text);
}

float ImGuiUi::cut_room(const Level& row, float wanted) const {
  const auto known = row_rooms_.find(row.key);
  if (row.wrap || known == row_rooms_.end()) return row.right_edge - ImGui::GetCursorScreenPos().x;
  // What the row's other items took in the last frame is fixed; the rest is
  // shared among its cut labels: each gets what it wants up to an equal
  // share, and what a short one leaves goes to the longer ones.
  std::vector<float> all = known->second.wanted;
  const std::size_t index = row.wanted.size();
  if (index < all.size()) {
    all[index] = wanted;
  } else {
    all.resize(index + 1, wanted);
  }
  std::vector<std::size_t> order(all.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, {}, [&](std::size_t i) { return all[i]; });
  float free = row.right_edge - row.left_edge - known->second.others;
  float left = static_cast<float>(all.size());
  for (const std::size_t i : order) {
    const float given = std::min(all[i], free / left);
    if (i == index) return given;
    free -= given;
    left -= 1;
  }
  return 0;
}

void ImGuiUi::keep_in_view(std::string_view text) {
  if (!in_window_) return;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const std::size_t hash = std::hash<std::string_view>{}(text);
  KeptInView& kept = kept_in_view_[window->ID];
  const bool same = kept.frame + 1 == frame_ && kept.text_hash == hash;
  kept = KeptInView{hash, frame_, same ? kept.since : frame_};
  // The window settles in the frames after the text appears (it grows, a
  // scroll bar narrows what wraps); after that the user may have scrolled.
  if (frame_ - kept.since >= kSettlingFrames) return;
  // Scrolled once the row of buttons it goes with is known.
  pending_view_ = PendingView{window->ID, levels_.size(), ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().y,
                              last_row_};
}

bool ImGuiUi::clickable_label(std::string_view text, const TextOptions& options) {
  label(text, options);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return text_clicked(text);
}

void ImGuiUi::hover_text(std::string_view text) {
  // Disabled items explain themselves too.
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  const std::string shown = display_text(text);
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::EndTooltip();
}

bool ImGuiUi::button(std::string_view text, const ButtonOptions& options) {
  const std::string shown = display_text(text);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const ImVec2 size_of_text = text_size(shown);
  const ImVec2 size(std::max(options.min_width, size_of_text.x + 2 * padding.x),
                    std::max(options.min_height, size_of_text.y + 2 * padding.y));
  place(size.x);
  ImGui::BeginDisabled(!options.enabled);
  bool clicked = false;
  if (needs_plain_drawing(shown)) {
    ImGui::PushID(shown.data(), shown.data() + shown.size());
    clicked = ImGui::Button("##plain", size);
    draw_text_at(centred_in_item(shown), shown);
    ImGui::PopID();
  } else {
    clicked = ImGui::Button(shown.c_str(), size);
  }
  ImGui::EndDisabled();
  note("button", text);
  return clicked && options.enabled;
}

bool ImGuiUi::selectable(std::string_view text, bool selected, const SelectableOptions& options) {
  const bool in_row = !levels_.empty() && level().flow == Flow::row;
  // Out of a row it spans its area (a drop-down list): a text too wide for
  // that is cut, its end kept whole.
  std::string cut;
  std::string shown = display_text(text);
  ImVec2 size_of_text = text_size(shown);
  if (!in_row && !levels_.empty()) {
    const float room = level().right_edge - ImGui::GetCursorScreenPos().x;
    if (size_of_text.x > room + 0.5F) {
      const auto fits = [&](std::string_view t) { return text_size(display_text(t)).x <= room + 0.5F; };
      cut = cut_to_fit_keeping_end(text, options.whole_end, fits);
      shown = display_text(cut);
      size_of_text = text_size(shown);
    }
  }
  const std::string_view drawn = cut.empty() ? text : std::string_view(cut);
  place(size_of_text.x);
  // In a row a selectable is as wide as its text; in a list it spans the list.
  const ImVec2 size(in_row ? size_of_text.x : 0.0F, 0.0F);
  // Named without its end kept whole: a balance that a block changes leaves
  // it the entry it was, not one new under a still pointer.
  const std::string_view name = text.substr(0, text.size() - std::min(options.whole_end, text.size()));
  bool clicked = false;
  if (!needs_plain_drawing(shown)) {
    const std::string label = options.whole_end == 0 ? shown : shown + "###" + std::string(name);
    clicked = ImGui::Selectable(label.c_str(), selected, 0, size);
  } else {
    const std::string_view named = options.whole_end == 0 ? std::string_view(shown) : name;
    ImGui::PushID(named.data(), named.data() + named.size());
    clicked = ImGui::Selectable("##plain", selected, 0, size_of_text);
    draw_text_at(ImGui::GetItemRectMin(), shown);
    ImGui::PopID();
  }
  note("selectable", drawn);
  return clicked;
}

bool ImGuiUi::checkbox(std::string_view text, bool& value) {
  const std::string shown = display_text(text);
  place(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + text_size(shown).x);
  const bool clicked = ImGui::Checkbox(shown.c_str(), &value);
  note("checkbox", text);
  return clicked;
}

bool ImGuiUi::link(std::string_view text) {
  const std::string shown = display_text(text);
  place(text_size(shown).x);
  ImGui::PushStyleColor(ImGuiCol_Text, kLinkColour);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopStyleColor();
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), max, kLinkColour);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  note("link", text);
  return text_clicked(text);
}

bool ImGuiUi::text_input(std::string_view id, std::string& value, const InputOptions& options) {
  const std::string label = "##" + std::string(id);
  const ImGuiID key = ImGui::GetID(label.c_str());
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // The field grows with its text, so a pasted key is seen whole, but never
  // past the room its row leaves: a longer text scrolls inside the field.
  const float wanted = std::max(options.width > 0 ? options.width : kDefaultInputWidth,
                                text_size(value).x + 2 * padding.x + ImGui::GetFontSize());
  place(wanted);
  const auto after = after_widths_.find(key);
  const float reserved = after != after_widths_.end() ? after->second : 0.0F;
  const float room = levels_.empty() ? wanted : level().right_edge - ImGui::GetCursorScreenPos().x - reserved;
  const float width = std::max(std::min(wanted, room), 80.0F);
  const ImGuiInputTextFlags flags = options.masked ? ImGuiInputTextFlags_Password : 0;
  if (options.take_focus) ImGui::SetKeyboardFocusHere();
  bool changed = false;
  if (options.rows > 1) {
    const ImVec2 size(width, static_cast<float>(options.rows) * ImGui::GetTextLineHeight() + 2 * padding.y);
    changed = ImGui::InputTextMultiline(label.c_str(), &value, size, flags);
  } else {
    ImGui::SetNextItemWidth(width);
    if (!options.hint.empty()) {
      const std::string hint = display_text(options.hint);
      changed = ImGui::InputTextWithHint(label.c_str(), hint.c_str(), &value, flags);
    } else {
      changed = ImGui::InputText(label.c_str(), &value, flags);
    }
  }
  if (!levels_.empty() && level().flow == Flow::row) level().measured.emplace_back(key, ImGui::GetItemRectMax().x);
  note("input", id);
  return changed;
}

void ImGuiUi::forget_typed_text() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiInputTextState& state = g.InputTextState;
  if (state.ID != 0 && g.ActiveId == state.ID) ImGui::ClearActiveID();
  const auto wipe_vector = [](auto& v) {
    if (v.Data != nullptr) {
      wallet_manager::wipe(
          std::span(reinterpret_cast<std::uint8_t*>(v.Data), static_cast<std::size_t>(v.Capacity) * sizeof(*v.Data)));
    }
  };
  wipe_vector(state.TextW);
  wipe_vector(state.TextA);
  wipe_vector(state.InitialTextA);
  // The undo history holds the typed characters too.
  wallet_manager::wipe(
      std::span(reinterpret_cast<std::uint8_t*>(&state.Stb), sizeof(state.Stb)));
  state.CurLenW = state.CurLenA = 0;
  state.TextAIsValid = false;
  state.ID = 0;  // the next input to be edited starts afresh from its own text
}

bool ImGuiUi::begin_combo(std::string_view id, std::string_view preview) {
  const std::string label = "##" + std::string(id);
  const std::string shown = display_text(preview);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float wanted = std::max(200.0F, text_size(shown).x + ImGui::GetFrameHeight() + 2 * style.FramePadding.x);
  place(wanted);
  // A long preview is cut at the area's edge rather than running past it.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float room = levels_.empty() ? wanted : level().right_edge - at.x;
  const float width = std::max(std::min(wanted, room), 80.0F);
  ImGui::SetNextItemWidth(width);
  // The open list takes at most the room from the box to the main window's
  // right edge (never less than the box), and eight entries' height: the
  // toolkit places it inside the window then, and cuts nothing itself.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float list_width =
      std::max(width, viewport->WorkPos.x + viewport->WorkSize.x - style.DisplaySafeAreaPadding.x - at.x);
  constexpr float kListEntries = 8;
  const float list_height =
      kListEntries * (ImGui::GetFontSize() + style.ItemSpacing.y) - style.ItemSpacing.y + 2 * style.WindowPadding.y;
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0F), ImVec2(list_width, list_height));
  // The preview is drawn by hand (unformatted) while the list is closed.
  const bool open = ImGui::BeginCombo(label.c_str(), nullptr, ImGuiComboFlags_CustomPreview);
  // Open, the last item is the list's window: the box is noted by its place.
  if (open) {
    note_box("combo", id, at, ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()), /*with_state=*/false);
  } else {
    note("combo", id);
  }
  if (!open) {
    if (ImGui::BeginComboPreview()) {
      // Drawn, not laid out: clipped to the box, a long text never counts
      // towards the width of what holds it; cut with "…" to what shows.
      // A box as wide as it wanted holds its whole text.
      const float preview_room = width - ImGui::GetFrameHeight() - 2 * style.FramePadding.x;
      const auto fits = [&](std::string_view t) { return text_size(display_text(t)).x <= preview_room + 0.5F; };
      draw_text_at(ImGui::GetCursorScreenPos(), width >= wanted ? shown : display_text(cut_to_fit(preview, fits)));
      ImGui::EndComboPreview();
    }
    return false;
  }
  note_area("list", id);
  push_level(Flow::vertical);
  // Entries are cut to what the list may take, not to what it took in the
  // last frame: it widens to fit them.
  const ImGuiWindow* list = ImGui::GetCurrentWindow();
  level().right_edge = ImGui::GetCursorScreenPos().x + list_width - 2 * list->WindowPadding.x -
                       (list->ScrollbarY ? style.ScrollbarSize : 0.0F);
  return true;
}

void ImGuiUi::end_combo() {
  pop_level();
  ImGui::EndCombo();
  note_area_end();
}

void ImGuiUi::line_plot(std::string_view id, std::span<const PlotPoint> points, const PlotOptions& options) {
  place(0);
  const float right = levels_.empty() ? ImGui::GetCursorScreenPos().x + 400 : level().right_edge;
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 size(std::max(right - p0.x, 120.0F), options.height);
  ImGui::PushID(id.data(), id.data() + id.size());
  ImGui::InvisibleButton("##plot", size);
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p1(p0.x + size.x, p0.y + size.y);
  dl->AddRectFilled(p0, p1, ImGui::GetColorU32(ImGuiCol_FrameBg));
  dl->AddRect(p0, p1, ImGui::GetColorU32(ImGuiCol_Border));

  // The axes fit the points, with a margin; an empty plot shows 0..1 on both.
  double x_min = 0, x_max = 1, y_min = 0, y_max = 1;
  if (!points.empty()) {
    x_min = x_max = points.front().first;
    y_min = y_max = points.front().second;
    for (const auto& [x, y] : points) {
      x_min = std::min(x_min, x), x_max = std::max(x_max, x);
      y_min = std::min(y_min, y), y_max = std::max(y_max, y);
    }
    const double x_pad = x_max > x_min ? (x_max - x_min) * 0.05 : std::max(std::abs(x_min) * 0.5, 0.5);
    const double y_pad = y_max > y_min ? (y_max - y_min) * 0.05 : std::max(std::abs(y_min) * 0.5, 0.5);
    x_min -= x_pad, x_max += x_pad, y_min -= y_pad, y_max += y_pad;
  }
  constexpr int kTicks = 4;
  // Enough decimals for neighbouring figures to differ (x values often lie
  // close together: each is the time since the previous sample).
  const auto decimals = [](double range) {
    const double step = range / kTicks;
    return step > 0 ? std::clamp(static_cast<int>(std::ceil(-std::log10(step))), 2, 6) : 2;
  };
  const int x_decimals = decimals(x_max - x_min), y_decimals = decimals(y_max - y_min);
  std::vector<std::string> xs, ys;
  float widest_y = 0;
  for (int i = 0; i <= kTicks; ++i) {
    xs.push_back(fmt::format("{:.{}f}", x_min + (x_max - x_min) * i / kTicks, x_decimals));
    ys.push_back(fmt::format("{:.{}f}", y_min + (y_max - y_min) * i / kTicks, y_decimals));
    widest_y = std::max(widest_y, text_size(ys.back()).x);
  }
  // Room for the axis figures: left of the area, below it, and half the last
  // x figure on the right.
  const float left = widest_y + 10.0F, bottom = ImGui::GetFontSize() + 6.0F;
  const float right_room = text_size(xs.back()).x * 0.5F + 6.0F;
  const ImVec2 a0(p0.x + left, p0.y + ImGui::GetFontSize() * 0.5F + 4.0F), a1(p1.x - right_room, p1.y - bottom);
  const auto to_screen = [&](double x, double y) {
    return ImVec2(a0.x + static_cast<float>((x - x_min) / (x_max - x_min)) * (a1.x - a0.x),
                  a1.y - static_cast<float>((y - y_min) / (y_max - y_min)) * (a1.y - a0.y));
  };
  const ImU32 grid = ImGui::GetColorU32(ImGuiCol_Border, 0.5F);
  const ImU32 figures = ImGui::GetColorU32(ImGuiCol_TextDisabled);
  for (int i = 0; i <= kTicks; ++i) {
    const float gx = a0.x + (a1.x - a0.x) * static_cast<float>(i) / kTicks;
    const float gy = a1.y - (a1.y - a0.y) * static_cast<float>(i) / kTicks;
    dl->AddLine(ImVec2(gx, a0.y), ImVec2(gx, a1.y), grid);
    dl->AddLine(ImVec2(a0.x, gy), ImVec2(a1.x, gy), grid);
    dl->AddText(ImVec2(gx - text_size(xs[i]).x * 0.5F, a1.y + 3.0F), figures, xs[i].c_str());
    dl->AddText(ImVec2(a0.x - text_size(ys[i]).x - 4.0F, gy - ImGui::GetFontSize() * 0.5F), figures, ys[i].c_str());
  }
  const ImU32 line = IM_COL32(options.line_colour.r, options.line_colour.g, options.line_colour.b, 255);
  std::vector<ImVec2> screen;
  screen.reserve(points.size());
  for (const auto& [x, y] : points) screen.push_back(to_screen(x, y));
  dl->PushClipRect(a0, a1, true);
  if (screen.size() == 1) {
    dl->AddCircleFilled(screen.front(), options.line_width * 1.5F, line);
  } else if (screen.size() > 1) {
    dl->AddPolyline(screen.data(), static_cast<int>(screen.size()), line, 0, options.line_width);
  }
  dl->PopClipRect();
}

void ImGuiUi::separator() {
  if (!levels_.empty() && level().flow == Flow::row) {
    place(1.0F);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    return;
  }
  place(0);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float right = levels_.empty() ? at.x + ImGui::GetContentRegionAvail().x : level().right_edge;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 2.0F), ImVec2(right, at.y + 2.0F),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::Dummy(ImVec2(0.0F, 4.0F));
}

void ImGuiUi::space(float points) {
  if (!levels_.empty() && level().flow == Flow::row) {
    place(points);
    ImGui::Dummy(ImVec2(points, 0.0F));
    return;
  }
  place(0);
  ImGui::Dummy(ImVec2(0.0F, points));
}

void ImGuiUi::begin_row(bool wrap) {
  place(0);
  ImGui::BeginGroup();
  push_level(Flow::row, wrap);
  level().ordinal = window_rows_++;
  level().key = ImGui::GetID(fmt::format("##row{}", level().ordinal).c_str());
}

void ImGuiUi::end_row() {
  std::vector<std::pair<unsigned, float>> measured;
  if (!levels_.empty()) {
    Level& l = level();
    measured = std::move(l.measured);
    if (!l.wanted.empty() && !l.wrap) {
      if (!l.aligned) l.flow_right = ImGui::GetItemRectMax().x;
      const float taken = l.flow_right - l.left_edge + l.aligned_width;
      next_row_rooms_[l.key] = RowRoom{std::max(taken - l.cut_shown, 0.0F), std::move(l.wanted)};
    }
  }
  pop_level();
  ImGui::EndGroup();
  const float row_right = ImGui::GetItemRectMax().x;
  for (const auto& [key, right] : measured) after_widths_[key] = std::max(row_right - right, 0.0F);
  if (!in_window_) return;
  const float top = ImGui::GetItemRectMin().y, bottom = ImGui::GetItemRectMax().y;
  last_row_ = std::pair(top, bottom);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (pending_view_ && pending_view_->window == window->ID && pending_view_->depth == levels_.size()) {
    scroll_into_view(window, pending_view_->top, bottom, /*buttons_below=*/true);
    pending_view_.reset();
  }
}

void ImGuiUi::begin_right_aligned() {
  if (!levels_.empty() && level().flow == Flow::row) {
    Level& row = level();
    row.aligned = true;
    row.flow_right = row.first ? row.left_edge : ImGui::GetItemRectMax().x;
  }
  push_level(Flow::right_aligned);
}

void ImGuiUi::end_right_aligned() {
  const float width = levels_.empty() ? 0.0F : level().right_edge - level().right_x;
  pop_level();
  if (!levels_.empty() && level().flow == Flow::row) level().aligned_width += width;
}
void ImGuiUi::begin_centred() { push_level(Flow::centred); }
void ImGuiUi::end_centred() { pop_level(); }

void ImGuiUi::begin_group_frame() {
  place(0);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = levels_.empty() ? start.x + ImGui::GetContentRegionAvail().x : level().right_edge;
  frames_.push_back(FrameStart{start.x, start.y, right});
  ImGui::SetCursorScreenPos(ImVec2(start.x + kFrameMargin, start.y + kFrameMargin));
  ImGui::BeginGroup();
  push_level(Flow::vertical);
  level().right_edge = right - kFrameMargin;
}

void ImGuiUi::end_group_frame() {
  pop_level();
  ImGui::EndGroup();
  const FrameStart f = frames_.back();
  frames_.pop_back();
  const float bottom = ImGui::GetItemRectMax().y + kFrameMargin;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::GetWindowDrawList()->AddRect(ImVec2(f.x, f.y), ImVec2(f.right, bottom), ImGui::GetColorU32(ImGuiCol_Border),
                                      style.FrameRounding, 0, std::max(style.FrameBorderSize, 1.0F));
  // The whole frame counts as one item of the enclosing layout.
  ImGui::SetCursorScreenPos(ImVec2(f.x, f.y));
  ImGui::Dummy(ImVec2(f.right - f.x, bottom - f.y));
}

void ImGuiUi::begin_scroll_area(std::string_view id, float max_height, bool /*horizontal*/) {
  place(0);
  // Without a height limit an area never scrolls itself: its content simply
  // flows in the enclosing panel, which scrolls. The tab bar's horizontal area
  // is one of these too: the six tabs fit the window.
  if (max_height <= 0) {
    scrolls_.push_back(ScrollArea{0, false});
    return;
  }
  // A limited area is as high as its content was in the last frame, at most the
  // limit (the limit itself before its first frame).
  const ImGuiID key = ImGui::GetID(id.data(), id.data() + id.size());
  const auto known = content_heights_.find(key);
  const float height = known != content_heights_.end() ? std::min(known->second, max_height) : max_height;
  const float right = levels_.empty() ? 0.0F : level().right_edge - ImGui::GetCursorScreenPos().x;
  ImGui::BeginChild(key, ImVec2(std::max(right, 0.0F), std::max(height, 1.0F)), false);
  scrolls_.push_back(ScrollArea{key, true});
  note_area("scroll", id);
  push_level(Flow::vertical);
  level().right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
}

void ImGuiUi::end_scroll_area() {
  const ScrollArea area = scrolls_.back();
  scrolls_.pop_back();
  if (!area.child) return;
  pop_level();
  // What the content needed this frame sizes the area in the next one.
  content_heights_[area.id] = std::max(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y, 1.0F);
  ImGui::EndChild();
  note_area_end();
}

void ImGuiUi::push_id(std::string_view id) { ImGui::PushID(id.data(), id.data() + id.size()); }
void ImGuiUi::pop_id() { ImGui::PopID(); }

void ImGuiUi::begin_top_panel() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  constexpr ImGuiWindowFlags kRoot = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                     ImGuiWindowFlags_NoScrollWithMouse;
  // The panels fill the native window edge to edge: no border, no rounding.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0F);
  ImGui::Begin("##orvochain_window", nullptr, kRoot);
  ImGui::PopStyleVar(2);
  root_open_ = true;
  push_level(Flow::vertical);
}

void ImGuiUi::end_top_panel() {
  pop_level();
  ImGui::Separator();
}

void ImGuiUi::begin_central_panel() {
  central_min_y_ = ImGui::GetCursorScreenPos().y;
  central_max_y_ = central_min_y_ + std::max(ImGui::GetContentRegionAvail().y - bottom_height_, 40.0F);
  push_level(Flow::vertical);
}

void ImGuiUi::end_central_panel() { pop_level(); }

void ImGuiUi::begin_tab_view() {
  place(0);
  tab_view_top_ = ImGui::GetCursorScreenPos().y;
  const float height = std::max(central_max_y_ - ImGui::GetCursorScreenPos().y, 40.0F);
  ImGui::BeginChild("##central", ImVec2(0.0F, height), false);
  note_area("tab view");
  push_level(Flow::vertical);
  // Its own edge, not the panel's: a tab taller than the view has a scroll
  // bar, and what is laid out to the right edge ends left of it.
  level().right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
}

void ImGuiUi::end_tab_view() {
  pop_level();
  ImGui::EndChild();
  note_area_end();
}

void ImGuiUi::begin_bottom_panel() {
  bottom_start_y_ = ImGui::GetCursorScreenPos().y;
  ImGui::Separator();
  push_level(Flow::vertical);
}

void ImGuiUi::end_bottom_panel() {
  pop_level();
  bottom_height_ = ImGui::GetCursorScreenPos().y - bottom_start_y_;
  if (root_open_) ImGui::End();
  root_open_ = false;
  write_layout();
}

bool ImGuiUi::begin_window(const FloatingWindowOptions& options, bool& open) {
  const std::string title = display_text(options.title) + "###" + std::string(options.id);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 area_min = viewport->WorkPos, area_size = viewport->WorkSize;
  // The window as the last frame left it, when it was shown then.
  ImGuiWindow* last = ImGui::FindWindowByName(title.c_str());
  if (last != nullptr && !last->WasActive) last = nullptr;

  // Never larger than the main window; a minimum that does not fit gives way.
  ImGui::SetNextWindowSizeConstraints(
      ImVec2(std::min(options.min_width, area_size.x), std::min(options.min_height, area_size.y)), area_size);
  // Each opening fits the height to what the window shows now (a key window
  // may hold more than it did the last time).
  if (options.initial_width > 0) {
    ImGui::SetNextWindowSize(ImVec2(std::min(options.initial_width, area_size.x), 0.0F), ImGuiCond_Appearing);
  }
  // The size the window takes in this frame, once Begin has fitted it.
  ImVec2 size = last != nullptr ? last->Size : ImVec2();
  if (last != nullptr && options.fit_content) size = ImGui::CalcWindowNextAutoFitSize(last);
  if (last != nullptr && !options.fit_content) {
    // What appeared in it since (a refusal under the form) is shown: the window
    // fits its height to its content once. One the user has not resized also
    // shrinks with its content; one made larger keeps its size. (Not while the
    // toolkit still fits a new window to its content.)
    const float content = last->DC.CursorMaxPos.y - last->DC.CursorStartPos.y;
    const float frame = 2 * last->WindowPadding.y + last->TitleBarHeight();
    float& seen = window_content_heights_[last->ID];
    const bool changed = std::abs(content - seen) > 0.5F;
    const bool fitted = std::abs(last->SizeFull.y - std::min(seen + frame, area_size.y)) < 1.0F;
    seen = content;
    const bool fitting = last->AutoFitFramesX > 0 || last->AutoFitFramesY > 0;
    if (fitting) {
      // A new window still being fitted to its content by the toolkit.
      const ImVec2 fit = ImGui::CalcWindowNextAutoFitSize(last);
      const auto fitted_to = [&](float now, float wanted) {
        return last->AutoFitOnlyGrows ? std::max(now, wanted) : wanted;
      };
      if (last->AutoFitFramesX > 0) size.x = fitted_to(size.x, fit.x);
      if (last->AutoFitFramesY > 0) size.y = fitted_to(size.y, fit.y);
    }
    if (changed && !fitting && (content + frame > last->SizeFull.y || fitted)) {
      ImGui::SetNextWindowSize(ImVec2(last->SizeFull.x, 0.0F));
      size = ImVec2(last->SizeFull.x, ImGui::CalcWindowNextAutoFitSize(last).y);
    }
  }

  ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings;
  if (!options.collapsible) flags |= ImGuiWindowFlags_NoCollapse;
  if (options.fit_content) flags |= ImGuiWindowFlags_AlwaysAutoResize;
  // Where a window of `size` at `pos` lies wholly inside the main window.
  const auto inside = [&](ImVec2 pos, ImVec2 extent) {
    return ImVec2(std::clamp(pos.x, area_min.x, area_min.x + std::max(area_size.x - extent.x, 0.0F)),
                  std::clamp(pos.y, area_min.y, area_min.y + std::max(area_size.y - extent.y, 0.0F)));
  };
  if (options.centred) {
    flags |= ImGuiWindowFlags_NoMove;
    const ImVec2 centre(area_min.x + area_size.x * 0.5F, (central_min_y_ + central_max_y_) * 0.5F);
    if (last != nullptr) {
      ImGui::SetNextWindowPos(inside(ImVec2(centre.x - size.x * 0.5F, centre.y - size.y * 0.5F), size));
    } else {
      ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5F, 0.5F));
    }
  } else if (last != nullptr) {
    // Grown, or the main window made smaller: moved back in, by the size it
    // takes in this very frame, so that it never jumps a frame after it grew
    // (a click aimed at it then would land beside its target).
    const ImVec2 pos = inside(last->Pos, size);
    if (pos.x != last->Pos.x || pos.y != last->Pos.y) ImGui::SetNextWindowPos(pos);
  } else {
    // Below the banner, which keeps the last send's outcome in sight.
    ImGui::SetNextWindowPos(ImVec2(area_min.x + area_size.x * 0.5F, std::max(tab_view_top_, area_min.y)),
                            ImGuiCond_Appearing, ImVec2(0.5F, 0.0F));
  }
  const bool shown = ImGui::Begin(title.c_str(), &open, flags);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (!layout_path_.empty()) {
    const ImVec2 pos = window->Pos, size = window->Size;
    layout_ += fmt::format("window\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{}\n", pos.x, pos.y, size.x, size.y, options.id);
    // Its title bar's close box, at the bar's right end.
    const ImRect bar = window->TitleBarRect();
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const float side = ImGui::GetFontSize();
    layout_ += fmt::format("close\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{}\n", bar.Max.x - side - 2 * padding.x, bar.Min.y,
                           side + 2 * padding.x, side + 2 * padding.y, options.id);
  }
  note_area("window", options.id);
  saved_levels_.push_back(std::move(levels_));
  levels_.clear();
  in_window_ = true;
  last_row_.reset();
  pending_view_.reset();
  saved_rows_.push_back(window_rows_);
  window_rows_ = 0;
  push_level(Flow::vertical);
  if (options.fit_content) {
    // Laid out in its own width: the content does not widen the window it is
    // fitted to.
    const float width = std::max(options.initial_width, options.min_width);
    if (width > 0) {
      level().right_edge = std::min(level().right_edge, window->Pos.x + width - window->WindowPadding.x);
    }
    window_wraps_ = width > 0;
  } else {
    // A window still taking its width from its content (a new one without an
    // initial width) would only narrow to its wrapped texts.
    window_wraps_ = window->AutoFitFramesX <= 0;
  }
  return shown;
}

void ImGuiUi::end_window() {
  // No row followed the text: the buttons are the row before it, if any.
  if (ImGuiWindow* window = ImGui::GetCurrentWindow(); pending_view_ && pending_view_->window == window->ID) {
    const auto before = pending_view_->row_before;
    scroll_into_view(window, before ? before->first : pending_view_->top, pending_view_->bottom,
                     /*buttons_below=*/false);
  }
  pending_view_.reset();
  levels_ = std::move(saved_levels_.back());
  saved_levels_.pop_back();
  in_window_ = !saved_levels_.empty();
  if (!saved_rows_.empty()) {
    window_rows_ = saved_rows_.back();
    saved_rows_.pop_back();
  }
  window_wraps_ = false;
  ImGui::End();
  note_area_end();
}

bool ImGuiUi::f5_pressed() { return key_pressed(Key::f5, /*repeat=*/true); }

void ImGuiUi::set_clipboard(std::string_view text) { ImGui::SetClipboardText(std::string(text).c_str()); }

}  // namespace orvochain_fullnode_wallet::gui
