// Double clicks on the real frame drawn with Dear ImGui, without a display: a
// context of its own, the window's fonts, the pointer and its button set by
// hand, the toolkit's clock a fixed sixtieth of a second per frame. Where
// each item landed comes from the layout file. The second press of a double
// click, quick or slow, goes only where the first one went: a button that the
// first click's action put under the pointer does not act, one that stays
// there acts again.
#include <imgui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gui/fonts.hpp"
#include "gui/imgui_ui.hpp"
#include "stdout_capture.hpp"
#include "support/temp_folder.hpp"
#include "window_fixture.hpp"

namespace gui_test {
namespace {

constexpr float kFrameSeconds = 1.0F / 60;

struct Placed {
  std::string kind;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string text;
  bool hovered = false;
  std::optional<std::string> keyboard;  // a field being edited: "length selected"
  [[nodiscard]] ImVec2 centre() const { return ImVec2((x0 + x1) / 2, (y0 + y1) / 2); }
  [[nodiscard]] bool holds(ImVec2 p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
};

class ImGuiInputTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 800);
    io.DeltaTime = kFrameSeconds;
    ASSERT_TRUE(gui::load_fonts(*io.Fonts, gui::FontFiles::system()).has_value());
    ui_imgui_.emplace();
    {
      auto wallets = env_.wallets()->lock();
      alice_ = wallets->create_wallet("alice").value().address.text();  // the default of the run
      bob_ = wallets->create_wallet("bob").value().address.text();
    }
    gui_->refresh_data();
  }
  void TearDown() override {
    ui_imgui_.reset();
    ImGui::DestroyContext(context_);
    WindowTest::TearDown();
  }

  // One frame of the window through Dear ImGui, as the program runs it.
  void draw(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      ImGui::NewFrame();
      ui_imgui_->begin_frame();
      gui_->update(*ui_imgui_);
      ui_imgui_->end_frame();
      ImGui::EndFrame();
    }
  }
  void move_to(ImVec2 at) {
    ImGui::GetIO().MousePos = at;
    draw();
  }
  // The button's press and release, each seen by a frame of its own; gives
  // the toolkit's time of the press.
  double click() {
    ImGui::GetIO().MouseDown[0] = true;
    draw();
    const double pressed = ImGui::GetTime();
    ImGui::GetIO().MouseDown[0] = false;
    draw();
    return pressed;
  }
  // Frames until the next one comes `seconds` after `since`, or the last
  // frame before that.
  void wait_until(double since, double seconds) {
    while (ImGui::GetTime() + 2 * kFrameSeconds < since + seconds + 1e-6) draw();
  }
  // What a double click did: what its first click brought under the pointer
  // before the second press came, `gap` seconds after the first, and what the
  // window printed. `between` runs after the first click.
  struct DoubleClick {
    std::string uncovered;
    std::string printed;
  };
  DoubleClick double_click(std::string_view wanted_under, double gap, const std::function<void()>& between = {}) {
    DoubleClick done;
    StdoutCapture out;
    const double first = click();
    if (between) between();
    for (int i = 0; i < 5 && done.uncovered != wanted_under; ++i) {
      draw();
      const auto now = under_pointer();
      done.uncovered = now ? now->text : "";
    }
    wait_until(first, gap);
    if (ImGui::GetTime() + kFrameSeconds > first + gap + 1e-6) done.uncovered += " (too late)";
    click();
    draw(5);
    done.printed = out.take();
    return done;
  }
  // Moves the pointer away and back onto `at`, past the half second in which
  // what came under it may not take a press.
  void come_back_to(ImVec2 at) {
    move_to(ImVec2(at.x + 300, at.y + 200));
    draw(40);
    move_to(at);
  }

  std::vector<Placed> layout() const {
    std::vector<Placed> out;
    std::ifstream in(layout_path_);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      Placed p;
      float w = 0, h = 0;
      std::getline(fields, p.kind, '\t');
      fields >> p.x0 >> p.y0 >> w >> h;
      fields.ignore(1);
      std::getline(fields, p.text);
      if (p.kind == "hovered" || p.kind == "pressed" || p.kind == "keyboard") {
        if (out.empty()) continue;
        if (p.kind == "hovered") out.back().hovered = true;
        if (p.kind == "keyboard") out.back().keyboard = p.text;
        continue;
      }
      p.x1 = p.x0 + w;
      p.y1 = p.y0 + h;
      out.push_back(p);
    }
    return out;
  }
  // The `occurrence`-th item showing `text`.
  std::optional<Placed> find(std::string_view text, std::size_t occurrence = 0) const {
    for (const auto& p : layout()) {
      if (p.text == text && occurrence-- == 0) return p;
    }
    return std::nullopt;
  }
  // The button `text` of the wallet card of `address`: the first below its
  // address.
  std::optional<Placed> in_card(const std::string& address, std::string_view text) const {
    const auto items = layout();
    std::optional<float> top;
    for (const auto& p : items) {
      if (p.text == "Address: " + address) top = p.y1;
    }
    std::optional<Placed> found;
    for (const auto& p : items) {
      if (top && p.kind == "button" && p.text == text && p.y0 >= *top && (!found || p.y0 < found->y0)) found = p;
    }
    return found;
  }
  // The item under the pointer, as the last frame laid it out.
  std::optional<Placed> under_pointer() const {
    for (const auto& p : layout()) {
      if (p.hovered) return p;
    }
    return std::nullopt;
  }
  std::string default_wallet() const {
    const auto& address = env_.wallets()->lock()->default_wallet();
    return address ? address->text() : "";
  }

  std::string alice_, bob_;
  orvo_test::TempFolder dir_;
  std::string layout_path_ = (dir_.path() / "layout.tsv").string();
  orvo_test::ScopedEnv layout_env_{"ORVOCHAIN_GUI_LAYOUT_FILE", layout_path_};
  ImGuiContext* context_ = nullptr;
  std::optional<gui::ImGuiUi> ui_imgui_;
};

// Quick and slow double clicks, the slowest a little under the half second
// in which an item new under the pointer takes no press.
constexpr double kGaps[] = {0.15, 0.32, 0.45};

TEST_F(ImGuiInputTest, DoubleClickOnSetAsDefaultSetsItAndLeavesTheKeyAlone) {
  gui_->current_tab = gui::Tab::Wallets;
  draw(3);
  // alice is the default; each double click makes the other one the default.
  std::string wallet = bob_;
  for (const double gap : kGaps) {
    SCOPED_TRACE(::testing::Message() << "second press after " << gap << " s");
    const auto set_default = in_card(wallet, "Set as Default");
    ASSERT_TRUE(set_default.has_value());
    come_back_to(set_default->centre());

    // The first click's refresh slides "🔑 Export Key" under the pointer.
    const DoubleClick done = double_click("🔑 Export Key", gap);
    ASSERT_EQ(done.uncovered, "🔑 Export Key");
    EXPECT_EQ(default_wallet(), wallet);
    EXPECT_FALSE(gui_->show_export_dialog);
    EXPECT_FALSE(gui_->export_pending);
    EXPECT_FALSE(gui_->export_data.has_value());
    EXPECT_TRUE(has_line(done.printed, "✅ Default wallet set to: " + wallet));
    EXPECT_EQ(done.printed.find("🔑 Exporting private key"), std::string::npos) << done.printed;
    wallet = wallet == bob_ ? alice_ : bob_;
  }
}

// What came under the pointer takes a single click at once once the pointer
// has moved, and without a move once half a second has passed.
TEST_F(ImGuiInputTest, WhatCameUnderThePointerTakesAClickOnceThePointerMovedOrHalfASecondPassed) {
  gui_->current_tab = gui::Tab::Wallets;
  draw(3);
  const struct {
    const char* name;
    std::function<void(ImVec2)> then;
  } waits[] = {
      {"the pointer moved within the button", [this](ImVec2 at) { move_to(ImVec2(at.x + 8, at.y)); }},
      {"half a second passed", [this](ImVec2) { draw(30); }},
  };
  std::string wallet = bob_;
  for (const auto& wait : waits) {
    SCOPED_TRACE(wait.name);
    const auto set_default = in_card(wallet, "Set as Default");
    ASSERT_TRUE(set_default.has_value());
    come_back_to(set_default->centre());
    click();
    draw(3);
    const auto key = under_pointer();
    ASSERT_TRUE(key.has_value());
    ASSERT_EQ(key->text, "🔑 Export Key");
    wait.then(set_default->centre());

    StdoutCapture out;
    click();
    draw(2);
    const std::string printed = out.take();
    EXPECT_TRUE(gui_->show_export_dialog);
    EXPECT_TRUE(has_line(printed, "🔑 Exporting private key for address: " + wallet)) << printed;
    gui_->show_export_dialog = false;
    wallet = wallet == bob_ ? alice_ : bob_;
  }
}

// What the user brought under a pointer that did not move takes a click at
// once: a card's "Send" that the wheel scrolled there, and a tab header the
// pointer moved onto while a drop-down list was open (the click that closes
// the list takes nothing; the next one is meant for the header).
TEST_F(ImGuiInputTest, WhatTheUserBroughtUnderAStillPointerTakesAClickAtOnce) {
  {
    auto wallets = env_.wallets()->lock();
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(wallets->create_wallet("w" + std::to_string(i)).has_value());
  }
  gui_->refresh_data();
  const struct {
    const char* name;
    std::function<void()> bring;  // brings the item under the resting pointer
    std::function<bool()> acted;
  } cases[] = {
      {"a card's \"Send\" scrolled there by the wheel",
       [&] {
         gui_->current_tab = gui::Tab::Wallets;
         draw(3);
         const auto send = find("Send");
         ASSERT_TRUE(send.has_value());
         // Low in the tab, where the wheel brings the cards below.
         come_back_to(ImVec2(send->centre().x, 700));
         for (int turns = 0; turns < 60; ++turns) {
           ImGui::GetIO().MouseWheel = -0.25F;
           draw();
           const auto under = under_pointer();
           if (under && under->text == "Send") return;
         }
         FAIL() << "no \"Send\" came under the pointer";
       },
       [&] { return gui_->show_send_dialog; }},
      {"a tab header, after the click that closed a list",
       [&] {
         gui_->current_tab = gui::Tab::Mining;
         draw(3);
         const auto list = find("mining_wallet");
         ASSERT_TRUE(list.has_value());
         come_back_to(list->centre());
         click();
         draw(3);
         const auto tab = find("💼 Wallets");
         ASSERT_TRUE(tab.has_value());
         move_to(tab->centre());
         draw(30);
         click();
         draw();
         ASSERT_EQ(gui_->current_tab, gui::Tab::Mining) << "the click that closed the list acted";
       },
       [&] { return gui_->current_tab == gui::Tab::Wallets; }},
      {"a drop-down box, after the click that closed another list",
       [&] {
         gui_->current_tab = gui::Tab::Mining;
         draw(3);
         const auto staking = find("staking_wallet");
         const auto mining = find("mining_wallet");
         ASSERT_TRUE(staking.has_value() && mining.has_value());
         come_back_to(staking->centre());
         click();
         draw(3);
         move_to(mining->centre());
         draw(30);
         click();
         draw();
         ASSERT_FALSE(find("alice").has_value()) << "the click that closed the list opened the box";
       },
       [&] { return find("alice").has_value(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.bring();
    if (::testing::Test::HasFatalFailure()) return;
    // A hurried user's click, past the toolkit's double-click time.
    wait_until(ImGui::GetTime(), 0.35);
    click();
    draw(2);
    EXPECT_TRUE(c.acted()) << "the click was taken by nothing";
  }
}

TEST_F(ImGuiInputTest, DoubleClickOnStartMiningLeavesItMining) {
  gui_->current_tab = gui::Tab::Mining;
  gui_->mining_address_input = alice_;
  draw(3);
  for (const double gap : kGaps) {
    SCOPED_TRACE(::testing::Message() << "second press after " << gap << " s");
    const auto start = find("🚀 Start Mining");
    ASSERT_TRUE(start.has_value());
    come_back_to(start->centre());

    // The first click's outcome puts "⛏️ Stop Mining" where it was.
    const DoubleClick done = double_click("⛏️ Stop Mining", gap);
    const bool mining = env_.node()->lock()->mining().is_mining;
    env_.node()->lock()->stop_mining();
    ASSERT_EQ(done.uncovered, "⛏️ Stop Mining");
    EXPECT_TRUE(mining);
    ASSERT_TRUE(gui_->network_stats.has_value());
    EXPECT_TRUE(gui_->network_stats->is_mining);
    EXPECT_TRUE(has_line(done.printed, "⛏️ Mining started successfully on blockchain node!")) << done.printed;
    EXPECT_FALSE(has_line(done.printed, "⛏️ Stopping mining...")) << done.printed;
    gui_->refresh_data();  // the node's own state: not mining
    draw(2);
  }
}

// A button that stays where it is takes both presses of a double click, quick
// or slow: the banner's "Copy" copies twice, "➕ Add Attribute" adds twice
// (its inputs filled again in between; the list above it is as high as it
// gets).
TEST_F(ImGuiInputTest, DoubleClickOnAButtonThatStaysActsTwice) {
  const std::string sent = "0x" + std::string(64, 'a');
  std::size_t attributes = 0;
  const struct {
    const char* button;
    std::function<void()> show;
    std::function<void()> prepare;        // before each click
    std::function<std::size_t()> acted;  // how often it acted since
  } buttons[] = {
      {"Copy",
       [&] {
         gui_->banner_tx_hash = sent;
         gui_->banner_shown_at = clock_.now();
       },
       [] { ImGui::SetClipboardText(""); },
       [&] { return std::string(ImGui::GetClipboardText()) == sent ? std::size_t{1} : 0; }},
      {"➕ Add Attribute",
       [&] {
         gui_->show_mint_dialog = true;
         for (int i = 0; i < 12; ++i) {
           gui::MintAttribute a;
           a.trait = "trait";
           a.value = std::to_string(i);
           gui_->mint_attributes.push_back(a);
         }
       },
       [&] {
         attributes = gui_->mint_attributes.size();
         gui_->attribute_trait_input = "colour";
         gui_->attribute_value_input = "blue";
       },
       [&] { return gui_->mint_attributes.size() - attributes; }},
  };
  for (const auto& b : buttons) {
    b.show();
    draw(10);
    for (const double gap : kGaps) {
      SCOPED_TRACE(::testing::Message() << b.button << ", second press after " << gap << " s");
      const auto button = find(b.button);
      ASSERT_TRUE(button.has_value());
      come_back_to(button->centre());
      b.prepare();
      std::size_t acted = 0;
      const DoubleClick done = double_click(b.button, gap, [&] {
        acted += b.acted();
        b.prepare();
      });
      ASSERT_EQ(done.uncovered, b.button);
      EXPECT_EQ(acted + b.acted(), 2u);
    }
  }
}

// The first click on an attribute's "🗑️" removes its row and the next row's
// "🗑️" slides up under the pointer: that is another row's button, and the
// second press leaves it alone.
TEST_F(ImGuiInputTest, DoubleClickOnAnAttributesBinRemovesThatRowOnly) {
  gui_->show_mint_dialog = true;
  const auto traits = [&] {
    std::vector<std::string> out;
    for (const auto& a : gui_->mint_attributes) out.push_back(a.trait);
    return out;
  };
  for (const double gap : kGaps) {
    SCOPED_TRACE(::testing::Message() << "second press after " << gap << " s");
    gui_->mint_attributes = {{"Eyes", "Two", ""}, {"Fur", "Grey", ""}, {"Tail", "Long", ""}, {"Ears", "Up", ""}};
    draw(8);
    const auto bin = find("🗑️", 1);
    ASSERT_TRUE(bin.has_value());
    come_back_to(bin->centre());
    ASSERT_TRUE(under_pointer().has_value() && under_pointer()->text == "🗑️");

    ASSERT_EQ(double_click("🗑️", gap).uncovered, "🗑️");
    EXPECT_EQ(traits(), (std::vector<std::string>{"Eyes", "Tail", "Ears"}));
    // The pointer is on the "🗑️" of the row that slid up.
    const auto items = layout();
    const auto under = std::ranges::find_if(items, [](const Placed& p) { return p.hovered; });
    ASSERT_NE(under, items.end());
    ASSERT_EQ(under->text, "🗑️");
    // Its row's label is drawn just before it.
    const auto row = std::find_if(std::make_reverse_iterator(under), items.rend(),
                                  [](const Placed& p) { return p.kind == "label"; });
    ASSERT_NE(row, items.rend());
    EXPECT_EQ(row->text, "Tail: Long");

    // Clicked once more, once it has been there long enough, it goes.
    wait_until(ImGui::GetTime(), 0.6);
    click();
    draw(2);
    EXPECT_EQ(traits(), (std::vector<std::string>{"Eyes", "Ears"}));
  }
}

// A slow double click on a drop-down list's entry: the first click chooses it
// and closes the list, and the field that lay under the list is now under the
// pointer. The second press leaves it alone.
TEST_F(ImGuiInputTest, SlowDoubleClickOnAListEntryLeavesWhatLayUnderTheListAlone) {
  // 2000 ORVO each: choosing either adds no line above the field.
  env_.mine(40, alice_);
  env_.mine(40, bob_);
  gui_->refresh_data();
  gui_->current_tab = gui::Tab::Mining;
  draw(3);
  const auto field = find("stake_amount_input");
  const auto list = find("staking_wallet");
  ASSERT_TRUE(field.has_value() && list.has_value());
  come_back_to(list->centre());
  click();
  draw(3);
  // The entry over the field (the wallets come in their store's order).
  const struct {
    const std::string& address;
    std::string entry;
  } wallets[] = {{alice_, "alice (2000.0000 ORVO)"}, {bob_, "bob (2000.0000 ORVO)"}};
  const auto over_field = std::ranges::find_if(wallets, [&](const auto& w) {
    const auto entry = find(w.entry);
    return entry && entry->holds(ImVec2(entry->centre().x, field->centre().y));
  });
  ASSERT_NE(over_field, std::end(wallets)) << "no entry lies over the field";
  come_back_to(ImVec2(field->centre().x, field->centre().y));
  ASSERT_TRUE(under_pointer().has_value() && under_pointer()->text == over_field->entry);

  EXPECT_EQ(double_click("stake_amount_input", 0.4).uncovered, "stake_amount_input");
  EXPECT_EQ(gui_->staking_wallet, over_field->address);
  const auto after = find("stake_amount_input");
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(after->keyboard.has_value()) << "the second press went to the field under the list";
}

// A staking entry shows its wallet's balance, which a block may change while
// the list is open and the pointer rests on it: it is the same entry still,
// and takes a click at once.
TEST_F(ImGuiInputTest, AListEntryWhoseBalanceChangedUnderThePointerTakesAClickAtOnce) {
  std::string named_with_hashes;  // "##" in a name: the entry is drawn by hand
  {
    auto wallets = env_.wallets()->lock();
    named_with_hashes = wallets->create_wallet("c##d").value().address.text();
  }
  gui_->refresh_data();
  const struct {
    std::string name;
    const std::string& address;
  } cases[] = {{"bob", bob_}, {"c##d", named_with_hashes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui_->current_tab = gui::Tab::Mining;
    draw(3);
    const auto list = find("staking_wallet");
    ASSERT_TRUE(list.has_value());
    come_back_to(list->centre());
    click();
    draw(3);
    const auto entry = find(c.name + " (0.0000 ORVO)");
    ASSERT_TRUE(entry.has_value());
    come_back_to(entry->centre());
    env_.mine(1, c.address);
    gui_->refresh_data();
    draw(2);
    const auto now = under_pointer();
    ASSERT_TRUE(now.has_value());
    ASSERT_EQ(now->text, c.name + " (50.0000 ORVO)");
    wait_until(ImGui::GetTime(), 0.2);
    click();
    draw(2);
    EXPECT_EQ(gui_->staking_wallet, c.address) << "the click on the entry was taken by nothing";
  }
}

// What the rule must leave alone: two quick clicks at two places, and a double
// click in a field (the toolkit selects a word).
TEST_F(ImGuiInputTest, QuickClicksAtTwoPlacesBothActAndADoubleClickInAFieldSelectsAWord) {
  gui_->current_tab = gui::Tab::Wallets;
  draw(3);
  const auto send = in_card(alice_, "Send");
  const auto set_default = in_card(bob_, "Set as Default");
  ASSERT_TRUE(send.has_value());
  ASSERT_TRUE(set_default.has_value());
  move_to(send->centre());
  click();
  ImGui::GetIO().MousePos = set_default->centre();
  draw(3);
  click();
  draw(3);
  EXPECT_TRUE(gui_->show_send_dialog);
  EXPECT_EQ(gui_->send_from_address, alice_);
  EXPECT_EQ(default_wallet(), bob_);

  gui_->show_send_dialog = false;
  gui_->new_wallet_name = "carol dave";
  draw(30);
  const auto field = find("new_wallet_name");
  ASSERT_TRUE(field.has_value());
  move_to(field->centre());
  click();
  draw(5);
  click();
  draw();
  const auto edited = find("new_wallet_name");
  ASSERT_TRUE(edited.has_value());
  ASSERT_TRUE(edited->keyboard.has_value()) << "the field lost the keyboard";
  int length = 0, selected = 0;
  std::istringstream(*edited->keyboard) >> length >> selected;
  EXPECT_EQ(length, 10);
  EXPECT_TRUE(selected == 4 || selected == 5) << "not a word selected: " << selected;
}

}  // namespace
}  // namespace gui_test
