// The real frame drawn with Dear ImGui in a 1200 by 800 window without a
// display (a context of its own, the window's fonts, no renderer), read back
// through the layout file: where each item landed. Fields with long texts,
// the banner over a scrolled tab, and the Send window beside that banner.
#include <imgui.h>

#include <gtest/gtest.h>

#include <fstream>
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
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0F / 60;
    ASSERT_TRUE(gui::load_fonts(*io.Fonts, gui::FontFiles::system()).has_value());
    ui_imgui_.emplace();
  }
  void TearDown() override {
    ui_imgui_.reset();
    ImGui::DestroyContext(context_);
    WindowTest::TearDown();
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

}  // namespace
}  // namespace gui_test
