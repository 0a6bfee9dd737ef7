// The Wallets tab and the Export Private Key window, over a real wallet store
// and node: creation, import, default choice, cards, key export and the
// throw-away key pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "crypto/address.hpp"
#include "crypto/hex.hpp"
#include "crypto/signature.hpp"
#include "stdout_capture.hpp"
#include "support/temp_folder.hpp"
#include "wallet/wallet_file.hpp"
#include "gui/views/tab_views.hpp"
#include "window_fixture.hpp"

namespace gui_test {
namespace {

using gui::ItemKind;

// A valid secret key, typed in upper case; the store keeps it in lower case.
const std::string kKeyUpper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string address_of_key(const std::string& key_hex) {
  const auto bytes = orvochain_crypto::from_hex(key_hex).value();
  const auto pair = orvochain_crypto::KeyPair::from_private_key(bytes).value();
  return orvochain_crypto::Address::from_public_key(pair.public_key).text();
}

class WalletsTabTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    gui_->current_tab = gui::Tab::Wallets;
    frame();
  }

  // What the card of `address` drew, in order.
  std::vector<const gui::DrawnItem*> card(const std::string& address) const {
    std::vector<const gui::DrawnItem*> out;
    for (const auto& item : ui_.items()) {
      if (item.id_path == address) out.push_back(&item);
    }
    return out;
  }
  const gui::DrawnItem* in_card(const std::string& address, std::string_view text) const {
    for (const auto* item : card(address)) {
      if (item->text == text) return item;
    }
    return nullptr;
  }
  std::size_t index_of(const std::string& address) const {
    for (std::size_t i = 0; i < gui_->wallets.size(); ++i) {
      if (gui_->wallets[i].address.text() == address) return i;
    }
    ADD_FAILURE() << "no wallet " << address;
    return 0;
  }
  std::string create(const std::string& name) {
    ui_.type("new_wallet_name", name);
    ui_.click("Create");
    frame();
    frame();  // the job asked for a refresh: the list follows
    for (const auto& w : gui_->wallets) {
      if (w.name == name) return w.address.text();
    }
    ADD_FAILURE() << "no wallet named " << name;
    return {};
  }
  std::string import(const std::string& key) {
    ui_.type("import_private_key", key);
    ui_.click("Import");
    frame();
    frame();
    return address_of_key(lower(key));
  }
};

TEST_F(WalletsTabTest, CreationImportAndDefaultReachTheStoreAndTheCards) {
  StdoutCapture out;
  ui_.click("Create");  // nothing typed
  frame();
  EXPECT_TRUE(gui_->wallets.empty());

  const std::string alice = create("alice");
  EXPECT_TRUE(gui_->new_wallet_name.empty());
  const std::string imported = import(kKeyUpper);
  // A key of the wrong form fails in the job, and the window says so.
  ui_.type("import_private_key", "0x" + lower(kKeyUpper));
  ui_.click("Import");
  frame();
  frame();
  const std::string text = out.take();

  EXPECT_TRUE(has_line(text, "⚠️ Wallet name is empty!"));
  EXPECT_TRUE(has_line(text, "✅ Wallet 'alice' created successfully!"));
  EXPECT_TRUE(has_line(text, "📍 Generated address: " + alice));
  EXPECT_TRUE(has_line(text, "📍 Address: " + imported));
  EXPECT_NE(text.find("✅ Wallet 'Imported_"), std::string::npos);
  EXPECT_TRUE(has_line(text, "❌ Failed to import wallet: Invalid character 'x' at position 1"));
  EXPECT_EQ(text.find(lower(kKeyUpper)), std::string::npos) << "a private key reached standard output";
  EXPECT_EQ(text.find(kKeyUpper), std::string::npos) << "a private key reached standard output";
  const auto* banner = ui_.first("❌ Failed to import wallet: Invalid character 'x' at position 1");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->text_options.colour, gui::colours::kRed);

  // The key field is masked, and emptied and forgotten by the toolkit once the
  // job holds the key, whatever the job's outcome.
  EXPECT_TRUE(ui_.first("import_private_key")->input_options.masked);
  EXPECT_TRUE(gui_->import_private_key.empty());
  EXPECT_EQ(ui_.typed_text_forgotten(), 2u);
  // An empty field imports nothing.
  ui_.click("Import");
  frame();
  EXPECT_EQ(ui_.typed_text_forgotten(), 2u);

  ASSERT_EQ(gui_->wallets.size(), 2u);
  for (const auto& address : {alice, imported}) {
    SCOPED_TRACE(address);
    EXPECT_NE(in_card(address, "Address: " + address), nullptr);
    EXPECT_NE(in_card(address, "Balance: 0.0000 ORVO"), nullptr);
    EXPECT_NE(in_card(address, "Set as Default"), nullptr);  // a created wallet's file is not marked
    EXPECT_EQ(in_card(address, "Default"), nullptr);
  }

  ui_.click("Set as Default", index_of(imported));
  frame();
  frame();
  EXPECT_EQ(in_card(imported, "Set as Default"), nullptr);
  ASSERT_NE(in_card(imported, "Default"), nullptr);
  EXPECT_EQ(in_card(imported, "Default")->text_options.colour, gui::colours::kGreen);
  EXPECT_NE(in_card(alice, "Set as Default"), nullptr);

  // The choice is in the files: a store opened afresh finds it.
  orvo_test::ScopedEnv password("ORVOCHAIN_MASTER_PASSWORD", std::string("window-test-password"));
  auto reopened = app::wallet_manager::WalletManager::open(env_.dir() / "orvochain");
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(reopened->default_wallet(), orvochain_crypto::Address::from(imported));
}

TEST_F(WalletsTabTest, CardsShowBalancesAndOpenTheSendWindowEmpty) {
  const std::string alice = create("alice");
  const std::string bob = create("bob");
  env_.mine(1, alice);
  ui_.press_f5();
  frame();
  EXPECT_NE(in_card(alice, "Balance: 50.0000 ORVO"), nullptr);
  EXPECT_NE(in_card(bob, "Balance: 0.0000 ORVO"), nullptr);

  // A card's Send opens the window for that wallet with empty inputs.
  gui_->send_to_address = "left over";
  gui_->send_amount = "7";
  ui_.click("Send", index_of(bob));
  frame();
  EXPECT_EQ(gui_->send_from_address, bob);
  EXPECT_TRUE(gui_->send_to_address.empty());
  EXPECT_TRUE(gui_->send_amount.empty());
  frame();
  EXPECT_TRUE(ui_.shows("From: " + bob));

  // The staking wallet cannot send; every other one can.
  gui_->is_staking = true;
  gui_->staking_wallet = alice;
  frame();
  const auto* locked = in_card(alice, "🔒 Send (Staked)");
  ASSERT_NE(locked, nullptr);
  EXPECT_FALSE(locked->enabled);
  ASSERT_NE(in_card(alice, "⚠️ Cannot send while staking"), nullptr);
  EXPECT_EQ(in_card(alice, "⚠️ Cannot send while staking")->text_options.colour, gui::colours::kYellow);
  EXPECT_EQ(in_card(alice, "Send"), nullptr);
  EXPECT_NE(in_card(bob, "Send"), nullptr);
  gui_->is_staking = false;
  frame();
  EXPECT_NE(in_card(alice, "Send"), nullptr);
}

TEST_F(WalletsTabTest, ExportShowsTheKeyUntilTheWindowClosesAndNeverPrintsIt) {
  const std::string imported = import(kKeyUpper);
  const std::string key = lower(kKeyUpper);

  for (const bool by_title_bar : {false, true}) {
    SCOPED_TRACE(by_title_bar ? "closed by the title bar" : "closed by its button");
    StdoutCapture out;
    ui_.click("🔑 Export Key");
    frame();  // the job posts
    frame();  // the frame takes it and opens the window
    ASSERT_EQ(ui_.windows(), std::vector<std::string>{"export"});
    EXPECT_TRUE(ui_.shows("🔑 Export Private Key"));
    ASSERT_NE(ui_.first(key), nullptr);
    EXPECT_TRUE(ui_.first(key)->text_options.secret);
    EXPECT_TRUE(ui_.shows(imported));
    ui_.click("Copy Private Key");
    frame();
    EXPECT_EQ(ui_.clipboard(), key);

    if (by_title_bar) {
      ui_.close_window("export");
    } else {
      ui_.click("Close");
    }
    frame();
    EXPECT_FALSE(gui_->show_export_dialog);
    EXPECT_FALSE(gui_->export_data.has_value()) << "the key stays in the window state";
    const std::string text = out.take();
    EXPECT_TRUE(has_line(text, "🔑 Private Key for " + imported + ":"));
    EXPECT_TRUE(has_line(text, "📋 Private key copied to clipboard"));
    EXPECT_EQ(text.find(key), std::string::npos) << "a private key reached standard output";
  }
}

TEST_F(WalletsTabTest, FailedExportShowsTheNoticeWithItsRealReasonAndCopiesNothing) {
  // A wallet whose stored key does not open under this master password.
  const std::string address = "0x" + std::string(40, 'e');
  app::wallet_manager::WalletInfo broken{.name = "broken",
                                         .address = orvochain_crypto::Address::from(address),
                                         .encrypted_private_key = std::string(120, '0'),
                                         .salt = "00"};
  {
    auto wallets = env_.wallets()->lock();
    ASSERT_TRUE(wallets->save_wallet(broken));
    ASSERT_TRUE(wallets->load_wallets());
  }
  ui_.press_f5();
  frame();
  StdoutCapture out;
  ui_.click("🔑 Export Key");
  frame();
  frame();
  ASSERT_TRUE(gui_->export_data.has_value());
  EXPECT_TRUE(gui_->export_data->failed);
  const std::string reason = gui_->export_data->text;
  EXPECT_FALSE(reason.empty());
  // The notice's lines in order, the store's reason as one more.
  const std::vector<std::string> notice{"Private Key:", "Private key not available",
                                        "This wallet was created before private key storage was implemented.",
                                        "You can create a new wallet to get a private key.", reason};
  const std::vector<std::string> labels = ui_.labels();
  const auto first = std::ranges::search(labels, notice).begin();
  ASSERT_NE(first, labels.end()) << ::testing::PrintToString(labels);
  EXPECT_EQ(ui_.first("Private key not available")->text_options.colour, gui::colours::kRed);

  // Copy is there, and copies nothing.
  ui_.set_clipboard("before");
  ui_.click("Copy Private Key");
  frame();
  EXPECT_EQ(ui_.unused_clicks(), 0u);
  EXPECT_EQ(ui_.clipboard(), "before");
  EXPECT_TRUE(ui_.shows("Close"));

  const std::string text = out.take();
  EXPECT_TRUE(has_line(text, "❌ Cannot export private key for " + address + ": " + reason));
  EXPECT_TRUE(has_line(text, "💡 This wallet was created before private key storage was implemented."));
  EXPECT_TRUE(has_line(text, "💡 You can create a new wallet to get a private key, or use the 'Generate Key Pair' "
                             "button for testing."));
  EXPECT_FALSE(has_line(text, "📋 Private key copied to clipboard"));
}

TEST_F(WalletsTabTest, CreateWalletWithAnEmptyNameStartsNothing) {
  StdoutCapture out;
  gui::create_wallet(*gui_, "");
  frame();
  const std::string text = out.take();
  EXPECT_TRUE(has_line(text, "🔧 create_wallet() called with name: ''"));
  EXPECT_TRUE(has_line(text, "❌ Wallet name is empty in create_wallet()"));
  EXPECT_EQ(text.find("created successfully"), std::string::npos);
  EXPECT_TRUE(env_.wallets()->lock()->get_wallets().empty());
}

TEST_F(WalletsTabTest, GeneratedKeyPairIsShownInTheWindowOnly) {
  StdoutCapture out;
  ui_.click("🔑 Generate Key Pair");
  frame();
  const std::string text = out.take();
  ASSERT_TRUE(gui_->export_data.has_value());
  const gui::KeyWindowData data = *gui_->export_data;
  ASSERT_EQ(data.text.size(), 64u);
  EXPECT_EQ(data.address, address_of_key(data.text));
  ASSERT_TRUE(data.public_key.has_value());
  ASSERT_EQ(data.public_key->size(), 66u);
  EXPECT_TRUE(data.public_key->starts_with("02") || data.public_key->starts_with("03"));

  EXPECT_TRUE(ui_.shows("🔑 Generated Key Pair"));
  EXPECT_TRUE(ui_.shows(data.text));
  EXPECT_TRUE(ui_.shows("Copy Private Key"));
  EXPECT_TRUE(has_line(text, "📍 Address: " + data.address));
  EXPECT_TRUE(has_line(text, "🔓 Public Key: " + *data.public_key));
  EXPECT_EQ(text.find(data.text), std::string::npos) << "the private key reached standard output";
  EXPECT_TRUE(gui_->wallets.empty());
  EXPECT_TRUE(env_.wallets()->lock()->get_wallets().empty());
}

}  // namespace
}  // namespace gui_test
