// The real frame drawn with Dear ImGui in a 1200 by 800 window without a
// display (a context of its own, the window's fonts, no renderer), read back
// through the layout file: where each item landed. Fields with long texts,
// the banner over a scrolled tab, the Send window beside that banner, and
// every dialog with long texts and with each of its refusals.
#include <fmt/format.h>
#include <imgui.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gui/fonts.hpp"
#include "gui/imgui_ui.hpp"
#include "gui/result_slot.hpp"
#include "support/temp_folder.hpp"
#include "window_fixture.hpp"

namespace gui_test {
namespace {

constexpr float kWidth = 1200;
constexpr float kHeight = 800;

struct Placed {
  std::string kind;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string text;
};

class ImGuiLayoutTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    start_toolkit();
  }
  void TearDown() override {
    stop_toolkit();
    WindowTest::TearDown();
  }
  void start_toolkit() {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0F / 60;
    ASSERT_TRUE(gui::load_fonts(*io.Fonts, gui::FontFiles::system()).has_value());
    ui_imgui_.emplace();
  }
  void stop_toolkit() {
    ui_imgui_.reset();
    ImGui::DestroyContext(context_);
  }
  // A window state and a toolkit as the program starts them.
  void restart() {
    stop_toolkit();
    auto made = gui::FullNodeWalletGUI::create(env_.services(), env_.nft_config(), clock_, runner_);
    ASSERT_TRUE(made.has_value()) << made.error().message;
    gui_ = std::move(*made);
    start_toolkit();
  }

  // One frame of the window through Dear ImGui.
  void draw() {
    ImGui::NewFrame();
    ui_imgui_->begin_frame();
    gui_->update(*ui_imgui_);
    ImGui::EndFrame();
  }
  void draw(int frames) {
    for (int i = 0; i < frames; ++i) draw();
  }

  // What the last frame laid out that differed from the one before.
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
      p.x1 = p.x0 + w;
      p.y1 = p.y0 + h;
      out.push_back(p);
    }
    return out;
  }
  std::optional<Placed> find(std::string_view kind, std::string_view text) const {
    for (const auto& p : layout()) {
      if (p.kind == kind && p.text == text) return p;
    }
    return std::nullopt;
  }
  // The items the floating window `id` drew, in order (the bottom panel,
  // drawn after the windows, begins with "Status: ").
  std::vector<Placed> items_of(std::string_view id) const {
    std::vector<Placed> out;
    bool in = false;
    for (const auto& p : layout()) {
      if (p.kind == "window") {
        in = p.text == id;
      } else if (p.kind == "label" && p.text == "Status: ") {
        in = false;
      } else if (in) {
        out.push_back(p);
      }
    }
    return out;
  }
  // Every item lies, across its width, inside the region that shows it: the
  // main window, or the innermost area (the tab view, a scroll area, an open
  // list, a floating window) less its scroll bar (each area's rectangle is
  // what shows of it inside the areas around it). A list entry spans its
  // list, and its box reaches half an item's spacing past the list's inside.
  void expect_inside_what_shows_it(ImVec2 screen) const {
    std::vector<Placed> areas{Placed{"main window", 0, 0, screen.x, screen.y, "main window"}};
    for (const auto& item : layout()) {
      if (item.kind == "area") {
        areas.push_back(item);
        continue;
      }
      if (item.kind == "area_end") {
        if (areas.size() > 1) areas.pop_back();
        continue;
      }
      if (item.kind != "label" && item.kind != "button" && item.kind != "selectable" && item.kind != "combo" &&
          item.kind != "input") {
        continue;
      }
      const Placed& area = areas.back();
      const float slack = 1 + (item.kind == "selectable" ? ImGui::GetStyle().ItemSpacing.x * 0.5F : 0.0F);
      SCOPED_TRACE(item.kind + " " + item.text.substr(0, 40) + " in " + area.text);
      EXPECT_GE(item.x0, area.x0 - slack) << "cut off at the left";
      EXPECT_LE(item.x1, area.x1 + slack) << "cut off at the right";
    }
  }
  // A click in the middle of `item`, as the mouse makes it.
  void click_on(const Placed& item) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((item.x0 + item.x1) / 2, (item.y0 + item.y1) / 2);
    draw();
    io.MouseDown[0] = true;
    draw();
    io.MouseDown[0] = false;
    draw();
  }
  // Opens the drop-down `id` with a click on its box.
  void open_list(std::string_view id) {
    const auto box = find("combo", id);
    ASSERT_TRUE(box.has_value()) << "no list " << id;
    click_on(*box);
    draw(3);
    ASSERT_TRUE(find("area", fmt::format("list {}", id)).has_value()) << "the list " << id << " did not open";
  }
  // A click on the button `text` of the window `id`, as the mouse makes it.
  bool click(std::string_view id, std::string_view text) {
    std::optional<Placed> button;
    for (const auto& p : items_of(id)) {
      if (p.kind == "button" && p.text == text) button = p;
    }
    if (!button) return false;
    click_on(*button);
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return true;
  }
  // Drags the window `id` by its title bar as far down as it goes.
  void drag_down(std::string_view id) {
    const auto window = find("window", id);
    ASSERT_TRUE(window.has_value());
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(window->x0 + 40, window->y0 + 8);
    draw();
    io.MouseDown[0] = true;
    draw();
    for (int i = 0; i < 10; ++i) {
      io.MousePos.y += 100;
      draw();
    }
    io.MouseDown[0] = false;
    draw();
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    draw(2);
  }

  orvo_test::TempFolder dir_;
  std::string layout_path_ = (dir_.path() / "layout.tsv").string();
  orvo_test::ScopedEnv layout_env_{"ORVOCHAIN_GUI_LAYOUT_FILE", layout_path_};
  ImGuiContext* context_ = nullptr;
  std::optional<gui::ImGuiUi> ui_imgui_;
};

TEST_F(ImGuiLayoutTest, ButtonsBesideFieldsStayInTheWindowWhateverTheText) {
  gui_->current_tab = gui::Tab::Wallets;
  const struct {
    std::string* field;
    const char* id;
    const char* button;
  } cases[] = {
      {&gui_->new_wallet_name, "new_wallet_name", "Create"},
      {&gui_->import_private_key, "import_private_key", "Import"},
  };
  for (const auto& c : cases) *c.field = std::string(200, 'W');
  draw(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    const auto field = find("input", c.id);
    const auto button = find("button", c.button);
    ASSERT_TRUE(field.has_value());
    ASSERT_TRUE(button.has_value());
    EXPECT_LE(button->x1, kWidth) << "the button left the window";
    EXPECT_LT(field->x1, button->x0) << "the field runs under its button";
    EXPECT_EQ(field->y0, button->y0) << "the button left the field's row";
  }
}

TEST_F(ImGuiLayoutTest, BannerStaysInSightOverAScrolledTabAndTheSendWindowLeavesItClear) {
  draw(2);
  // A tab far taller than the window, scrolled down with the mouse wheel.
  gui_->current_tab = gui::Tab::Network;
  for (int i = 0; i < 200; ++i) gui_->peers.push_back("http://127.0.0.1:" + std::to_string(10000 + i));
  gui_->last_sent_tx.post(gui::Notice{gui::Outcome::success, "0x" + std::string(64, 'a'), clock_.now()});
  draw(2);
  const auto heading_before = find("label", "🌐 Network");
  ASSERT_TRUE(heading_before.has_value());
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(kWidth / 2, kHeight / 2);
  for (int i = 0; i < 10; ++i) {
    io.MouseWheel = -20;
    draw();
  }
  io.MouseWheel = 0;
  draw();
  const auto heading = find("label", "🌐 Network");
  ASSERT_TRUE(heading.has_value());
  ASSERT_LT(heading->y0, heading_before->y0 - 200) << "the tab did not scroll";

  const auto banner = find("label", "✅ Transaction sent");
  const auto copy = find("button", "Copy");
  ASSERT_TRUE(banner.has_value());
  ASSERT_TRUE(copy.has_value());
  const auto tabs = find("selectable", "🏠 Dashboard");
  ASSERT_TRUE(tabs.has_value());
  EXPECT_GT(banner->y0, tabs->y1) << "the banner is not under the tab bar";
  EXPECT_LT(banner->y1, kHeight / 4) << "the banner scrolled away with the tab";

  // The Send window opens clear of the banner.
  gui_->send_from_address = "0x" + std::string(40, 'b');
  gui_->show_send_dialog = true;
  draw(4);
  const auto window = find("window", "send");
  ASSERT_TRUE(window.has_value());
  EXPECT_GE(window->y0, copy->y1) << "the Send window covers the banner";
  EXPECT_LE(window->y1, kHeight);
}

// Every dialog, opened alone with what its body needs, and the texts a user
// can type into it (or a job can give it).
struct Dialog {
  const char* id;
  bool gui::FullNodeWalletGUI::*flag;
  float width;  // it opens this wide and stays so, whatever its texts; 0: the toolkit's choice
  std::vector<std::string gui::FullNodeWalletGUI::*> fields;
  std::vector<std::string> actions;  // its row of buttons that act on the form
  // Opens its body; `text` for what is not a typed field (a chosen
  // collection, an attribute, a job's reason).
  std::function<void(gui::FullNodeWalletGUI&, const std::string& text)> prepare;
};

using G = gui::FullNodeWalletGUI;

const std::vector<Dialog>& dialogs() {
  static const std::vector<Dialog> all{
      {"send", &G::show_send_dialog, 520, {&G::send_to_address, &G::send_amount}, {"Cancel", "Send"},
       [](G& g, const std::string&) { g.send_from_address = "0x" + std::string(40, 'b'); }},
      {"export", &G::show_export_dialog, 640, {}, {"Copy Private Key", "Close"},
       [](G& g, const std::string& text) {
         g.export_data = gui::KeyWindowData{.address = "0x" + std::string(40, 'c'), .text = text, .failed = true};
       }},
      {"deploy", &G::show_deploy_dialog, 0, {&G::contract_bytecode, &G::contract_value, &G::contract_gas_limit},
       {"❌ Cancel", "🚀 Deploy"},
       [](G& g, const std::string& text) { g.contract_deployer = text; }},
      {"create_collection", &G::show_create_collection_dialog, 500,
       {&G::collection_name, &G::collection_symbol, &G::collection_description, &G::collection_base_uri,
        &G::collection_max_supply},
       {"✅ Create Collection", "❌ Cancel"},
       [](G&, const std::string&) {}},
      {"mint", &G::show_mint_dialog, 600,
       {&G::mint_name, &G::mint_token_id, &G::mint_description, &G::mint_image_path, &G::attribute_trait_input,
        &G::attribute_value_input, &G::attribute_display_type_input},
       {"🎨 Mint NFT", "❌ Cancel"},
       [](G& g, const std::string& text) {
         g.mint_collection = text;
         g.mint_attributes = {gui::MintAttribute{text, text, text}, gui::MintAttribute{"Eyes", "Two", ""}};
       }},
      {"storage_settings", &G::show_storage_settings, 400, {}, {"✅ Save Settings", "❌ Close"},
       [](G&, const std::string&) {}},
      {"success", &G::show_success_dialog, 600, {}, {"Close"},
       [](G& g, const std::string& text) {
         g.success_title = text;
         g.success_message = text;
         g.success_details = {{text, text}, {"Token ID", "7"}};
       }},
      {"transfer_nft", &G::show_transfer_dialog, 540, {&G::nft_transfer_to}, {"✅ Transfer", "❌ Cancel"},
       [](G& g, const std::string& text) {
         g.selected_token_id = std::numeric_limits<std::uint64_t>::max();
         g.nft_transfer_collection = text;
         g.nft_transfer_from = text;
       }},
      {"burn_nft", &G::show_burn_dialog, 400, {}, {"🔥 Burn NFT", "❌ Cancel"},
       [](G& g, const std::string& text) {
         g.selected_token_id = std::numeric_limits<std::uint64_t>::max();
         g.nft_burn_collection = text;
         g.nft_burn_owner = text;
       }},
  };
  return all;
}

const Dialog& dialog(std::string_view id) {
  for (const auto& d : dialogs()) {
    if (d.id == id) return d;
  }
  throw std::invalid_argument(std::string(id));
}

const std::string kLong(200, 'W');  // wide letters and no blank to break a line at

// Long texts in the main window's rows: a name beside other items is cut and
// ends in "…", the banner's message wraps beside its button. Every button and
// label stays inside the main window and inside what shows of its tab (left of
// the tab's scroll bar), and none runs under another on its line.
TEST_F(ImGuiLayoutTest, RowsWithLongTextsStayInsideTheMainWindow) {
  const auto wallet = [](std::string name) {
    return gui::WalletInfo{.name = std::move(name),
                           .address = orvochain_crypto::Address::from("0x" + std::string(40, 'd')),
                           .is_default = true};
  };
  const auto token = [](const std::string& name, const std::string& collection) {
    gui::NFTDisplayInfo nft;
    nft.token.token_id = 7;
    nft.token.collection_address = "0x" + std::string(40, 'e');
    nft.token.owner = "0x" + std::string(40, 'd');
    nft.token.metadata = orvochain_core::NFTMetadata{.name = name, .image = "ipfs://Qm" + std::string(44, 'x')};
    nft.collection_name = collection;
    nft.owner = nft.token.owner;
    return nft;
  };
  const auto banner = [](gui::Outcome outcome, std::string text) {
    return [outcome, text](G& g) { g.last_sent_tx.post(gui::Notice{outcome, text, g.clock().now()}); };
  };
  // Enough blocks for the Explorer to scroll: its scroll bar shows.
  const auto blocks = [](G& g) {
    g.latest_blocks.clear();
    for (std::uint64_t h = 10; h > 0; --h) {
      g.latest_blocks.push_back(gui::BlockInfo{.height = h, .hash = std::string(64, 'a'),
                                               .miner = "0x" + std::string(40, 'd'), .timestamp = 1'700'000'000,
                                               .transaction_count = 1});
    }
  };
  const auto collection = [](const std::string& name, const std::string& symbol) {
    gui::NFTCollectionInfo c;
    c.contract.collection.address = "0x" + std::string(40, 'e');
    c.contract.collection.name = name;
    c.contract.collection.symbol = symbol;
    return c;
  };
  const std::string kHuge(10'000, 'W');
  const struct {
    const char* name;
    gui::Tab tab;
    std::function<void(G&)> fill;
    std::vector<std::string> cut;      // labels (by their start) shown cut, ending in "…"
    std::vector<std::string> buttons;  // buttons of the row that must be there
    ImVec2 size{kWidth, kHeight};
    const char* list = nullptr;        // the drop-down opened
    std::string entry_end;             // ... whose entry starting "WWW" is cut and ends so
    bool scrolled = false;             // the tab scrolled to its end with the mouse wheel
  } cases[] = {
      {"NFT list: 200-character token and collection names", gui::Tab::Explorer,
       [&](G& g) {
         g.wallets = {wallet("Mine")};
         *g.user_nfts->lock() = {token(kLong, kLong), token("Short", "Small")};
       },
       {"#7 WWW", "Collection: WWW"}, {"📤 Transfer", "🔥 Burn"}},
      {"NFT list: 10,000 characters of wide letters and of \"…\", a 600 by 450 window", gui::Tab::Explorer,
       [&](G& g) {
         g.wallets = {wallet("Mine")};
         std::string dots;
         for (int i = 0; i < 3'000; ++i) dots += "…";
         *g.user_nfts->lock() = {token(kHuge, dots)};
       },
       {"#7 WWW", "Collection: …"}, {"📤 Transfer", "🔥 Burn"}, ImVec2(600, 450)},
      {"banner: an invalid max supply", gui::Tab::Dashboard,
       banner(gui::Outcome::failure, "❌ Invalid max supply: '" + kLong + "'. Please enter a valid number."), {},
       {"Copy"}},
      {"banner: a minted NFT with a long name", gui::Tab::Dashboard,
       banner(gui::Outcome::notice, "NFT '" + kLong + "' minted successfully!"), {}, {"Copy"}},
      {"banner: 10,000 characters, a 600 by 300 window", gui::Tab::Dashboard,
       banner(gui::Outcome::failure, "❌ Failed to mint NFT: " + kHuge), {"❌ Failed to mint NFT: WWW"}, {"Copy"},
       ImVec2(600, 300)},
      {"wallet card: a 200-character name", gui::Tab::Wallets, [&](G& g) { g.wallets = {wallet(kLong)}; },
       {"WWW"}, {"Send", "🔑 Export Key"}},
      {"NFT list beside the Explorer's scroll bar", gui::Tab::Explorer,
       [&](G& g) {
         blocks(g);
         g.wallets = {wallet("Mine")};
         *g.user_nfts->lock() = {token(kLong, kLong), token("Short", "Small")};
       },
       {"#7 WWW", "Collection: WWW"}, {"📤 Transfer", "🔥 Burn"}, {kWidth, kHeight}, nullptr, "", true},
      {"NFT list beside the Explorer's scroll bar, an 800 by 600 window", gui::Tab::Explorer,
       [&](G& g) {
         blocks(g);
         g.wallets = {wallet("Mine")};
         *g.user_nfts->lock() = {token("Short", "Small")};
       },
       {}, {"📤 Transfer", "🔥 Burn"}, ImVec2(800, 600), nullptr, "", true},
      {"wallet cards beside the Wallets tab's scroll bar", gui::Tab::Wallets,
       [&](G& g) {
         for (int i = 0; i < 8; ++i) g.wallets.push_back(wallet(i == 0 ? kLong : "Mine"));
       },
       {"WWW"}, {"Send", "🔑 Export Key"}, {kWidth, kHeight}, nullptr, "", true},
      {"staking wallet list, opened: a 200-character wallet name", gui::Tab::Mining,
       [&](G& g) { g.wallets = {wallet(kLong)}; }, {}, {}, {kWidth, kHeight}, "staking_wallet",
       "… (0.0000 ORVO)"},
      {"mining wallet list, opened: a 200-character wallet name, chosen", gui::Tab::Mining,
       [&](G& g) {
         g.network_stats = gui::NetworkStats{};
         g.wallets = {wallet(kLong)};
         g.mining_address_input = g.wallets.front().address.text();
       },
       {}, {}, {kWidth, kHeight}, "mining_wallet", "…"},
      {"mint window's collection list, opened: a 200-character collection name", gui::Tab::Explorer,
       [&](G& g) {
         *g.nft_collections->lock() = {collection(kLong, "CAT")};
         g.show_mint_dialog = true;
       },
       {}, {"🎨 Mint NFT", "❌ Cancel"}, {kWidth, kHeight}, "mint_collection", "… (CAT)"},
      {"deploy window's wallet list, opened: a 200-character wallet name", gui::Tab::Dashboard,
       [&](G& g) {
         g.wallets = {wallet(kLong)};
         g.show_deploy_dialog = true;
       },
       {}, {"🚀 Deploy", "❌ Cancel"}, {kWidth, kHeight}, "contract_deployer", "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    ImGui::GetIO().DisplaySize = c.size;
    draw(2);
    gui_->current_tab = c.tab;
    c.fill(*gui_);
    draw(6);
    if (c.scrolled) {
      ImGuiIO& io = ImGui::GetIO();
      io.MousePos = ImVec2(c.size.x / 2, c.size.y / 2);
      for (int i = 0; i < 10; ++i) {
        io.MouseWheel = -20;
        draw();
      }
      io.MouseWheel = 0;
      io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
      draw(2);
    }
    if (c.list != nullptr) {
      open_list(c.list);
      ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
      draw(2);
      std::optional<Placed> entry;
      for (const auto& item : layout()) {
        if (item.kind == "selectable" && item.text.starts_with("WWW")) entry = item;
      }
      ASSERT_TRUE(entry.has_value()) << "no entry in the list";
      EXPECT_TRUE(entry->text.ends_with(c.entry_end)) << entry->text;
      EXPECT_LT(entry->text.size(), kLong.size()) << "not cut";
    }
    expect_inside_what_shows_it(c.size);
    const auto items = layout();
    std::vector<Placed> labels;
    for (const auto& item : items) {
      if (item.kind == "label") labels.push_back(item);
    }
    for (const auto& item : items) {
      if (item.kind != "label" && item.kind != "button") continue;
      SCOPED_TRACE(item.kind + " " + item.text.substr(0, 40));
      EXPECT_GE(item.x0, 0);
      EXPECT_LE(item.x1, c.size.x) << "past the main window's right edge";
    }
    for (const auto& want : c.buttons) {
      SCOPED_TRACE(want);
      const auto button = find("button", want);
      ASSERT_TRUE(button.has_value());
      EXPECT_LE(button->y1, c.size.y) << "below the main window";
    }
    // The labels on a button's line: the items drawn just before it that
    // share its height (a scrolled tab may hide a row under the bottom panel).
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Placed& b = items[i];
      if (b.kind != "button") continue;
      for (std::size_t j = i; j-- > 0 && items[j].y0 < b.y1 && b.y0 < items[j].y1;) {
        const Placed& l = items[j];
        if (l.kind != "label") continue;
        EXPECT_FALSE(l.x0 < b.x1 && b.x0 < l.x1) << "\"" << l.text.substr(0, 40) << "\" runs under " << b.text;
      }
    }
    for (const auto& start : c.cut) {
      SCOPED_TRACE(start);
      std::optional<Placed> shown;
      for (const auto& l : labels) {
        if (l.text.starts_with(start)) shown = l;
      }
      ASSERT_TRUE(shown.has_value());
      EXPECT_TRUE(shown->text.ends_with("…")) << "not cut: " << shown->text.size() << " bytes";
    }
    // What the banner pushes down stays in the main window.
    const auto status = find("label", "Status: ");
    ASSERT_TRUE(status.has_value());
    EXPECT_LE(status->y1, c.size.y) << "the bottom panel left the main window";
  }
}

// Each dialog alone, 200 characters in every field: it stays inside the main
// window, no wider than it opened, with its close box, and every button and
// field inside it, in view or brought into view by scrolling the window.
TEST_F(ImGuiLayoutTest, DialogsWithLongTextsKeepTheirButtonsAndCloseBoxInTheMainWindow) {
  for (const auto& d : dialogs()) {
    SCOPED_TRACE(d.id);
    restart();
    d.prepare(*gui_, kLong);
    for (auto field : d.fields) (*gui_).*field = kLong;
    (*gui_).*d.flag = true;
    draw(8);
    const auto window = find("window", d.id);
    const auto close = find("close", d.id);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(close.has_value());
    EXPECT_GE(window->x0, 0);
    EXPECT_GE(window->y0, 0);
    EXPECT_LE(window->x1, kWidth) << "wider than the main window, or reaching past its edge";
    EXPECT_LE(window->y1, kHeight);
    if (d.width > 0) {
      EXPECT_LE(window->x1 - window->x0, d.width + ImGui::GetStyle().ScrollbarSize) << "widened";
    }
    EXPECT_GE(close->x0, window->x0);
    EXPECT_LE(close->x1, std::min(window->x1, kWidth)) << "the close box left the window";
    EXPECT_GE(close->y0, 0);
    const auto controls = [&] {
      std::vector<Placed> out;
      for (const auto& item : items_of(d.id)) {
        if (item.kind == "button" || item.kind == "input" || item.kind == "combo") out.push_back(item);
      }
      return out;
    };
    expect_inside_what_shows_it(ImVec2(kWidth, kHeight));
    const auto before = controls();
    ASSERT_FALSE(before.empty());
    std::size_t below = 0;
    for (const auto& item : before) {
      SCOPED_TRACE(item.kind + " " + item.text);
      EXPECT_GE(item.x0, window->x0);
      EXPECT_LE(item.x1, window->x1) << "past the window's right edge";
      EXPECT_GE(item.y0, close->y1) << "above the window's content";
      if (item.y1 > window->y1) ++below;
    }
    if (below == 0) continue;
    // A window as tall as the main window scrolls to the rest of its content
    // (the wheel over its margin, clear of the fields).
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(window->x0 + 4, (window->y0 + window->y1) / 2);
    for (int i = 0; i < 10; ++i) {
      io.MouseWheel = -20;
      draw();
    }
    io.MouseWheel = 0;
    draw(2);
    const auto after = controls();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (before[i].y1 <= window->y1) continue;
      SCOPED_TRACE(after[i].kind + " " + after[i].text);
      EXPECT_GE(after[i].y0, close->y1);
      EXPECT_LE(after[i].y1, window->y1) << "out of reach below the window's lower edge";
    }
  }
}

// Each refusal of a dialog, all its fields holding 200 characters first: the
// refusal and the dialog's buttons lie inside the main window and inside the
// dialog's visible area, where they are without moving or resizing anything.
TEST_F(ImGuiLayoutTest, EachRefusalOfADialogShowsInsideIt) {
  const std::string invalid_value = "❌ Invalid ORVO value: '" + kLong + "'. Please enter a valid number.";
  const struct {
    const char* name;
    const char* dialog;
    std::function<void(G&)> adjust;  // after every field got its long text
    const char* button;              // clicked to be refused; none: shown as it opens
    std::string refusal;             // the label's text, or the start of it
    bool dragged_down = false;       // the user moved the window to the main window's lower edge first
    // A 10,000-character refusal in a main window shrunk to 600 by 300: the
    // part of it next to the buttons shows with them.
    bool taller_than_the_window = false;
  } cases[] = {
      {"send: missing recipient", "send", [](G& g) { g.send_to_address.clear(); }, "Send",
       "❌ Send transaction: missing to address or amount"},
      {"send: letters", "send", [](G&) {}, "Send", "❌ Invalid amount format: " + kLong},
      {"send: letters, the window at the lower edge", "send", [](G&) {}, "Send",
       "❌ Invalid amount format: " + kLong, true},
      {"send: blank before the number", "send", [](G& g) { g.send_amount = " 1"; }, "Send",
       "❌ Invalid amount format:  1"},
      {"send: zero", "send", [](G& g) { g.send_amount = "0"; }, "Send",
       "❌ Amount exceeds maximum limit (1 billion ORVO)"},
      {"send: past the limit", "send", [](G& g) { g.send_amount = "1000000000.5"; }, "Send",
       "❌ Amount exceeds maximum limit (1 billion ORVO)"},
      {"send: recipient", "send", [](G& g) { g.send_amount = "1"; }, "Send", "❌ Invalid to address: " + kLong},
      {"export: the store's reason", "export", [](G&) {}, nullptr, kLong},
      {"deploy: value", "deploy", [](G&) {}, "🚀 Deploy", invalid_value},
      {"deploy: value too large", "deploy", [](G& g) { g.contract_value = "99999999999999999999"; }, "🚀 Deploy",
       "❌ Value too large: '99999999999999999999'."},
      {"deploy: gas limit", "deploy", [](G& g) { g.contract_value = "1"; }, "🚀 Deploy",
       "❌ Invalid gas limit: '" + kLong + "'. Please enter a valid number."},
      {"collection: blank name", "create_collection", [](G& g) { g.collection_name = "  "; },
       "✅ Create Collection", "❌ Collection name cannot be empty"},
      {"collection: blank symbol", "create_collection", [](G& g) { g.collection_symbol = " "; },
       "✅ Create Collection", "❌ Collection symbol cannot be empty"},
      {"collection: max supply", "create_collection", [](G&) {}, "✅ Create Collection",
       "❌ Invalid max supply: '" + kLong + "'. Please enter a valid number."},
      {"collection: max supply 0", "create_collection", [](G& g) { g.collection_max_supply = "0"; },
       "✅ Create Collection", "❌ Max supply must be greater than 0"},
      {"collection: no wallet", "create_collection", [](G& g) { g.collection_max_supply = "10"; },
       "✅ Create Collection", "❌ No wallet available"},
      {"mint: no collection", "mint", [](G& g) { g.mint_collection.reset(); }, "🎨 Mint NFT",
       "❌ No collection selected"},
      {"mint: no name", "mint", [](G& g) { g.mint_name.clear(); }, "🎨 Mint NFT",
       "❌ NFT name and token ID are required"},
      {"mint: token ID", "mint", [](G&) {}, "🎨 Mint NFT", "❌ Invalid token ID: '" + kLong + "'."},
      {"mint: five lines under a full attribute list and short fields", "mint",
       [](G& g) {
         gui::NFTCollectionInfo cats;
         cats.contract.collection.address = "0x" + std::string(40, 'e');
         cats.contract.collection.name = "Cats";
         cats.contract.collection.symbol = "CAT";
         *g.nft_collections->lock() = {cats};
         g.mint_collection = cats.contract.collection.address;
         g.mint_name = g.mint_description = "Orvo";
         g.mint_image_path.clear();
         g.attribute_trait_input = g.attribute_value_input = g.attribute_display_type_input = "";
         g.mint_attributes.clear();
         for (int i = 0; i < 8; ++i) g.mint_attributes.push_back(gui::MintAttribute{"Eyes", std::to_string(i), ""});
       },
       "🎨 Mint NFT", "❌ Invalid token ID: '" + kLong + "'."},
      {"mint: image path", "mint", [](G& g) { g.mint_token_id = "1"; }, "🎨 Mint NFT",
       "❌ Image file not found: " + kLong},
      {"mint: no wallet", "mint",
       [](G& g) {
         g.mint_token_id = "1";
         g.mint_image_path.clear();
       },
       "🎨 Mint NFT", "❌ No wallet available"},
      {"transfer: recipient", "transfer_nft", [](G&) {}, "✅ Transfer", "❌ Invalid recipient address: " + kLong},
      {"send: 10,000 letters, a small main window", "send", [](G& g) { g.send_amount = std::string(10'000, 'W'); },
       "Send", "❌ Invalid amount format: WWW", false, true},
      {"deploy: 10,000 letters, a small main window", "deploy",
       [](G& g) { g.contract_value = std::string(10'000, 'W'); }, "🚀 Deploy", "❌ Invalid ORVO value: 'WWW", false,
       true},
      {"transfer: 10,000 letters, a small main window", "transfer_nft",
       [](G& g) { g.nft_transfer_to = std::string(10'000, 'W'); }, "✅ Transfer", "❌ Invalid recipient address: WWW",
       false, true},
      {"burn: the warning", "burn_nft", [](G&) {}, nullptr,
       "⚠️ Warning: This action is permanent and cannot be undone!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    const ImVec2 screen = c.taller_than_the_window ? ImVec2(600, 300) : ImVec2(kWidth, kHeight);
    ImGui::GetIO().DisplaySize = screen;
    const Dialog& d = dialog(c.dialog);
    d.prepare(*gui_, kLong);
    for (auto field : d.fields) (*gui_).*field = kLong;
    c.adjust(*gui_);
    (*gui_).*d.flag = true;
    draw(8);
    if (c.dragged_down) {
      drag_down(d.id);
      const auto moved = find("window", d.id);
      ASSERT_TRUE(moved.has_value());
      ASSERT_GE(moved->y1, kHeight - 2) << "not dragged to the lower edge";
    }
    if (c.button != nullptr) {
      ASSERT_TRUE(click(d.id, c.button)) << "no button " << c.button;
    }
    draw(4);
    ASSERT_TRUE((*gui_).*d.flag) << "the refusal closed the window";
    const auto window = find("window", d.id);
    const auto close = find("close", d.id);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(close.has_value());
    std::optional<Placed> refusal;
    for (const auto& item : items_of(d.id)) {
      if (item.kind == "label" && item.text.starts_with(c.refusal)) refusal = item;
    }
    ASSERT_TRUE(refusal.has_value()) << "not shown in the window";
    EXPECT_GE(refusal->x0, std::max(window->x0, 0.0F));
    EXPECT_LE(refusal->x1, std::min(window->x1, screen.x)) << "cut off at the right";
    if (c.taller_than_the_window) {
      EXPECT_GT(refusal->y1, close->y1 + 20) << "scrolled away above";
      EXPECT_LT(refusal->y0, window->y1 - 20) << "out of sight below";
    } else {
      EXPECT_GE(refusal->y0, close->y1) << "scrolled away above";
      EXPECT_LE(refusal->y1, std::min(window->y1, screen.y)) << "cut off at the lower edge";
    }
    EXPECT_LE(window->y1, screen.y);
    // Its buttons show with it, in the same places.
    for (const auto& action : d.actions) {
      SCOPED_TRACE(action);
      std::optional<Placed> button;
      for (const auto& item : items_of(d.id)) {
        if (item.kind == "button" && item.text == action) button = item;
      }
      ASSERT_TRUE(button.has_value());
      EXPECT_GE(button->x0, std::max(window->x0, 0.0F));
      EXPECT_LE(button->x1, std::min(window->x1, screen.x)) << "cut off at the right";
      EXPECT_GE(button->y0, close->y1) << "scrolled away above";
      EXPECT_LE(button->y1, std::min(window->y1, screen.y)) << "out of sight below the window's lower edge";
    }
  }
}

// A dialog at the main window's lower edge that grows (a refusal under the
// form, an attribute row) is inside the main window in the very frame it
// grows: one that jumped back a frame later would take a click aimed at it
// beside its target.
TEST_F(ImGuiLayoutTest, ADialogThatGrowsAtTheLowerEdgeStaysInsideInEveryFrame) {
  const struct {
    const char* name;
    const char* dialog;
    std::function<void(G&)> fill;
    const char* button;
  } cases[] = {
      {"send: a refusal, the window fitted to it", "send",
       [](G& g) {
         g.send_to_address = "0x" + std::string(40, 'a');
         g.send_amount = "abc";
       },
       "Send"},
      {"mint: an attribute, the window fitted to its content", "mint",
       [](G& g) {
         g.attribute_trait_input = "Eyes";
         g.attribute_value_input = "Two";
       },
       "➕ Add Attribute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    const Dialog& d = dialog(c.dialog);
    d.prepare(*gui_, "Orvo");
    c.fill(*gui_);
    (*gui_).*d.flag = true;
    draw(8);
    drag_down(d.id);
    const auto before = find("window", d.id);
    ASSERT_TRUE(before.has_value());
    ASSERT_GE(before->y1, kHeight - 2) << "not dragged to the lower edge";
    ASSERT_TRUE(click(d.id, c.button));
    for (int frame = 0; frame < 6; ++frame) {
      SCOPED_TRACE(frame);
      const auto window = find("window", d.id);
      ASSERT_TRUE(window.has_value());
      EXPECT_LE(window->y1, kHeight + 0.5F);
      draw();
    }
    const auto after = find("window", d.id);
    ASSERT_TRUE(after.has_value());
    EXPECT_GT(after->y1 - after->y0, before->y1 - before->y0) << "the window did not grow";
  }
}

}  // namespace
}  // namespace gui_test
