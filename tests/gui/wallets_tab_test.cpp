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
#include "gui/jobs/wallet_jobs.hpp"
#include "platform/file_io.hpp"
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

// Each byte goes to std::tolower as unsigned char, because a negative char would be out of its
// range. Expected keys and addresses are built from lower(...), the form the store keeps.
std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Derives the address the store should give a key: hex to bytes, then a key pair, then the address
// text. Each .value() throws on bad input, which fails the test.
std::string address_of_key(const std::string& key_hex) {
  const auto bytes = orvochain_crypto::from_hex(key_hex).value();
  const auto pair = orvochain_crypto::KeyPair::from_private_key(bytes).value();
  return orvochain_crypto::Address::from_public_key(pair.public_key).text();
}

// Every test starts on the Wallets tab after one frame, with an empty wallet store.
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
      // A card's items are exactly those drawn with the wallet's address as their id path.
      if (item.id_path == address) out.push_back(&item);
    }
    return out;
  }
  // Returns the first item of that card whose text matches exactly, or nullptr. The tests use
  // nullptr to show that a label is absent.
  const gui::DrawnItem* in_card(const std::string& address, std::string_view text) const {
    for (const auto* item : card(address)) {
      if (item->text == text) return item;
    }
    return nullptr;
  }
  // Gives the wallet's position in gui_->wallets. That is the index ui_.click takes to pick this
  // card's button among buttons with the same text. A missing wallet fails the test and gives 0.
  std::size_t index_of(const std::string& address) const {
    for (std::size_t i = 0; i < gui_->wallets.size(); ++i) {
      if (gui_->wallets[i].address.text() == address) return i;
    }
    ADD_FAILURE() << "no wallet " << address;
    return 0;
  }
  // Looks the new wallet up by name. With two wallets of the same name, the first in the list is
  // returned.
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
    // The address is derived here from the lower-cased key rather than read from the window. The
    // store's result is thus compared against an independent derivation.
    return address_of_key(lower(key));
  }
};

TEST_F(WalletsTabTest, CreationImportAndDefaultReachTheStoreAndTheCards) {
  StdoutCapture out;
  // An empty name starts no job. Its warning is checked in the captured output further down.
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
  // One capture covers the empty create, the create, the good import and the bad import.
  const std::string text = out.take();

  EXPECT_TRUE(has_line(text, "⚠️ Wallet name is empty!"));
  EXPECT_TRUE(has_line(text, "✅ Wallet 'alice' created successfully!"));
  EXPECT_TRUE(has_line(text, "📍 Generated address: " + alice));
  EXPECT_TRUE(has_line(text, "📍 Address: " + imported));
  EXPECT_NE(text.find("✅ Wallet 'Imported_"), std::string::npos);
  EXPECT_TRUE(has_line(text, "❌ Failed to import wallet: Invalid character 'x' at position 1"));
  // The whole capture is searched for the key in both cases.
  EXPECT_EQ(text.find(lower(kKeyUpper)), std::string::npos) << "a private key reached standard output";
  EXPECT_EQ(text.find(kKeyUpper), std::string::npos) << "a private key reached standard output";
  const auto* banner = ui_.first("❌ Failed to import wallet: Invalid character 'x' at position 1");
  ASSERT_NE(banner, nullptr);
  // The job's failure is also shown in the window, drawn in red.
  EXPECT_EQ(banner->text_options.colour, gui::colours::kRed);

  // The key field is masked, and emptied and forgotten by the toolkit once the
  // job holds the key, whatever the job's outcome.
  EXPECT_TRUE(ui_.first("import_private_key")->input_options.masked);
  EXPECT_TRUE(gui_->import_private_key.empty());
  // Two forgets, one per import that reached a job: the good key and the bad one.
  EXPECT_EQ(ui_.typed_text_forgotten(), 2u);
  // An empty field imports nothing.
  ui_.click("Import");
  frame();
  // The count stays at 2 because an empty field hands nothing to a job.
  EXPECT_EQ(ui_.typed_text_forgotten(), 2u);

  // Two wallets: the failed import added none.
  ASSERT_EQ(gui_->wallets.size(), 2u);
  for (const auto& address : {alice, imported}) {
    SCOPED_TRACE(address);
    EXPECT_NE(in_card(address, "Address: " + address), nullptr);
    EXPECT_NE(in_card(address, "Balance: 0.0000 ORVO"), nullptr);
    EXPECT_NE(in_card(address, "Set as Default"), nullptr);  // a created wallet's file is not marked
    EXPECT_EQ(in_card(address, "Default"), nullptr);
  }

  // The index picks the imported wallet's card among several "Set as Default" buttons.
  ui_.click("Set as Default", index_of(imported));
  frame();
  // The second frame brings the refresh, and only then does the card show the mark.
  frame();
  EXPECT_EQ(in_card(imported, "Set as Default"), nullptr);
  ASSERT_NE(in_card(imported, "Default"), nullptr);
  EXPECT_EQ(in_card(imported, "Default")->text_options.colour, gui::colours::kGreen);
  EXPECT_NE(in_card(alice, "Set as Default"), nullptr);

  // The choice is in the files: a store opened afresh finds it.
  orvo_test::ScopedEnv password("ORVOCHAIN_MASTER_PASSWORD", std::string("window-test-password"));
  // Opening the store again needs the master password the fixture used. The ScopedEnv above sets
  // it only for this scope.
  auto reopened = app::wallet_manager::WalletManager::open(env_.dir() / "orvochain");
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(reopened->default_wallet(), orvochain_crypto::Address::from(imported));
}

TEST_F(WalletsTabTest, CardsShowBalancesAndOpenTheSendWindowEmpty) {
  const std::string alice = create("alice");
  const std::string bob = create("bob");
  // One block rewards alice. Her card must then read 50.0000 ORVO and Bob's must stay at zero.
  env_.mine(1, alice);
  // F5 and a frame make the cards read the new balances.
  ui_.press_f5();
  frame();
  EXPECT_NE(in_card(alice, "Balance: 50.0000 ORVO"), nullptr);
  EXPECT_NE(in_card(bob, "Balance: 0.0000 ORVO"), nullptr);

  // A card's Send opens the window for that wallet with empty inputs.
  gui_->send_to_address = "left over";
  // Leftover send inputs that the card's Send button must clear.
  gui_->send_amount = "7";
  ui_.click("Send", index_of(bob));
  frame();
  EXPECT_EQ(gui_->send_from_address, bob);
  EXPECT_TRUE(gui_->send_to_address.empty());
  EXPECT_TRUE(gui_->send_amount.empty());
  // The Send window's "From:" line is checked one frame after the click set its state.
  frame();
  EXPECT_TRUE(ui_.shows("From: " + bob));

  // The staking wallet cannot send; every other one can.
  gui_->is_staking = true;
  // The staking state is set directly on gui_. Only the card whose address matches staking_wallet
  // is locked.
  gui_->staking_wallet = alice;
  frame();
  const auto* locked = in_card(alice, "🔒 Send (Staked)");
  ASSERT_NE(locked, nullptr);
  // The staking card draws a disabled button and a yellow warning in place of Send.
  EXPECT_FALSE(locked->enabled);
  ASSERT_NE(in_card(alice, "⚠️ Cannot send while staking"), nullptr);
  EXPECT_EQ(in_card(alice, "⚠️ Cannot send while staking")->text_options.colour, gui::colours::kYellow);
  EXPECT_EQ(in_card(alice, "Send"), nullptr);
  EXPECT_NE(in_card(bob, "Send"), nullptr);
  gui_->is_staking = false;
  frame();
  // With staking off, the next frame gives alice her Send button back.
  EXPECT_NE(in_card(alice, "Send"), nullptr);
}

TEST_F(WalletsTabTest, ExportShowsTheKeyUntilTheWindowClosesAndNeverPrintsIt) {
  const std::string imported = import(kKeyUpper);
  const std::string key = lower(kKeyUpper);

  // The same import is exported twice, once per way of closing. Each pass has its own capture.
  for (const bool by_title_bar : {false, true}) {
    SCOPED_TRACE(by_title_bar ? "closed by the title bar" : "closed by its button");
    StdoutCapture out;
    ui_.click("🔑 Export Key");
    frame();  // the job posts
    frame();  // the frame takes it and opens the window
    // Exactly one window is open, and it is the export window.
    ASSERT_EQ(ui_.windows(), std::vector<std::string>{"export"});
    EXPECT_TRUE(ui_.shows("🔑 Export Private Key"));
    ASSERT_NE(ui_.first(key), nullptr);
    // The key's label is drawn with the secret option.
    EXPECT_TRUE(ui_.first(key)->text_options.secret);
    EXPECT_TRUE(ui_.shows(imported));
    ui_.click("Copy Private Key");
    frame();
    // The clipboard holds the key in the lower-case form the store keeps.
    EXPECT_EQ(ui_.clipboard(), key);

    if (by_title_bar) {
      ui_.close_window("export");
    } else {
      ui_.click("Close");
    }
    frame();
    EXPECT_FALSE(gui_->show_export_dialog);
    // Either way of closing drops export_data, so the key does not outlive the window.
    EXPECT_FALSE(gui_->export_data.has_value()) << "the key stays in the window state";
    const std::string text = out.take();
    EXPECT_TRUE(has_line(text, "🔑 Private Key for " + imported + ":"));
    EXPECT_TRUE(has_line(text, "📋 Private key copied to clipboard"));
    EXPECT_EQ(text.find(key), std::string::npos) << "a private key reached standard output";
  }
}

TEST_F(WalletsTabTest, FailedExportShowsTheNoticeOfItsRealCauseAndCopiesNothing) {
  // Only a file without a key gets the advice to make a new wallet. A key saved
  // under another master password (or a damaged record) is still the wallet's,
  // and nothing may tell the user to give up its funds for a new one.
  const std::vector<std::uint8_t> secret(32, 0x42);
  // A 32-byte secret whose hex must never appear in any label or in the printed output.
  const std::string secret_hex = orvochain_crypto::to_hex(secret);
  const std::string salt = "73616c7473616c7473616c7473616c7473616c747361";  // "saltsaltsaltsaltsaltsa" in hex
  // This record holds a real key encrypted under a password the store does not use, so the store's
  // master password cannot open it.
  const std::string other_password_key =
      app::wallet_manager::WalletManager::encrypt_private_key(secret, "another-master-password", salt).value();

  const std::vector<std::string> no_key_advice{"This wallet was created before private key storage was implemented.",
                                               "You can create a new wallet to get a private key."};
  // Keys that exist but cannot be opened get a single line of advice in the window.
  const std::vector<std::string> not_opened_advice{std::string(gui::kKeyNotOpenedText)};
  struct Case {
    const char* name;
    // The address is 0x followed by 40 of this digit, so each case stores a separate wallet.
    char address_digit;
    std::string encrypted_private_key;
    std::string salt;
    std::string reason;
    // A pointer, so the loop can compare it with each advice set and check that the other set is
    // absent.
    const std::vector<std::string>* window_advice;
    std::vector<std::string> printed_advice;
  };
  const std::string no_key_reason = ". This wallet was created before encryption was implemented.";
  // The three records fail at three different stages. Each store reason reaches the window and the
  // printed line unchanged.
  const Case cases[] = {
      {"the file holds no key", 'd', "", "",
       "Private key not available for wallet: 0x" + std::string(40, 'd') + no_key_reason, &no_key_advice,
       {"💡 This wallet was created before private key storage was implemented.",
        "💡 You can create a new wallet to get a private key, or use the 'Generate Key Pair' button for testing."}},
      {"the key was saved under another master password", 'e', other_password_key, salt,
       "AES-GCM decryption failed: authentication failed", &not_opened_advice,
       {"💡 The master password does not open this wallet's key."}},
      {"the record is damaged", 'f', std::string(120, '0'), "00", "Argon2 key derivation failed: salt is too short",
       &not_opened_advice, {"💡 The master password does not open this wallet's key."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string address = "0x" + std::string(40, c.address_digit);
    app::wallet_manager::WalletInfo stored{.name = c.name,
                                           .address = orvochain_crypto::Address::from(address),
                                           .encrypted_private_key = c.encrypted_private_key,
                                           .salt = c.salt};
    {
      auto wallets = env_.wallets()->lock();
      // The wallet is saved straight to the store and reloaded; F5 below then makes the window
      // list it.
      ASSERT_TRUE(wallets->save_wallet(stored));
      ASSERT_TRUE(wallets->load_wallets());
    }
    ui_.press_f5();
    frame();
    StdoutCapture out;
    ui_.click("🔑 Export Key", index_of(address));
    frame();
    frame();
    // The failure still fills export_data, with failed set and the store's reason as its text.
    ASSERT_TRUE(gui_->export_data.has_value());
    EXPECT_TRUE(gui_->export_data->failed);
    EXPECT_EQ(gui_->export_data->address, address);
    EXPECT_EQ(gui_->export_data->text, c.reason);

    // The notice's lines in order, the store's reason as the last.
    std::vector<std::string> notice{"Private Key:", "Private key not available"};
    notice.insert(notice.end(), c.window_advice->begin(), c.window_advice->end());
    notice.push_back(c.reason);
    const std::vector<std::string> labels = ui_.labels();
    // std::ranges::search finds the notice as one unbroken run of labels, which checks both their
    // order and that nothing sits between them.
    const auto first = std::ranges::search(labels, notice).begin();
    ASSERT_NE(first, labels.end()) << ::testing::PrintToString(labels);
    EXPECT_EQ(ui_.first("Private key not available")->text_options.colour, gui::colours::kRed);
    // Only the advice of this cause.
    for (const auto* advice : {&no_key_advice, &not_opened_advice}) {
      // A case's own advice is expected; only the other set must be absent.
      if (advice == c.window_advice) continue;
      for (const auto& line : *advice) EXPECT_FALSE(ui_.shows(line)) << line;
    }

    // Copy is there, and copies nothing.
    ui_.set_clipboard("before");
    // The clipboard is set beforehand so it shows that Copy leaves it untouched.
    ui_.click("Copy Private Key");
    frame();
    // Zero unused clicks: Copy was drawn and took the click, yet copied nothing.
    EXPECT_EQ(ui_.unused_clicks(), 0u);
    EXPECT_EQ(ui_.clipboard(), "before");
    EXPECT_TRUE(ui_.shows("Close"));

    const std::string text = out.take();
    EXPECT_TRUE(has_line(text, "❌ Cannot export private key for " + address + ": " + c.reason));
    std::vector<std::string> printed_advice;
    // Collects each printed line that starts at a 💡, up to its newline. Searching from at + 1
    // moves past the marker just found.
    for (std::size_t at = text.find("💡"); at != std::string::npos; at = text.find("💡", at + 1)) {
      printed_advice.push_back(text.substr(at, text.find('\n', at) - at));
    }
    EXPECT_EQ(printed_advice, c.printed_advice);
    EXPECT_FALSE(has_line(text, "📋 Private key copied to clipboard"));
    // The secret's hex appears in no label of the window.
    for (const auto& label : ui_.labels()) EXPECT_EQ(label.find(secret_hex), std::string::npos);
    EXPECT_EQ(text.find(secret_hex), std::string::npos) << "a private key reached standard output";

    // Closing the window here means the next case starts with no export window open.
    ui_.click("Close");
    frame();
  }
}

// Importing a key the store holds keeps the wallet the user named, and says so
// where the user looks: no "imported successfully", no new card.
TEST_F(WalletsTabTest, ImportingAWalletTheStoreHoldsKeepsItsNameAndSaysSo) {
  // The store already holds this key as "main", marked as the default.
  const std::string address = address_of_key(lower(kKeyUpper));
  {
    auto wallets = env_.wallets()->lock();
    ASSERT_TRUE(wallets->import_wallet("main", lower(kKeyUpper)));
    ASSERT_TRUE(wallets->set_default_wallet(address));
  }
  ui_.press_f5();
  frame();
  StdoutCapture out;
  import(kKeyUpper);
  const std::string text = out.take();

  // The window and the output name the stored wallet and its address instead of reporting a new
  // import.
  const std::string said = "✅ Wallet already in the store: main (" + address + ")";
  EXPECT_TRUE(has_line(text, said)) << text;
  EXPECT_TRUE(has_line(text, "💾 Wallet saved to disk"));
  EXPECT_EQ(text.find("imported successfully"), std::string::npos) << text;
  EXPECT_EQ(text.find("Imported_"), std::string::npos) << text;
  // The whole output is lower-cased, so the key is caught in any case.
  EXPECT_EQ(lower(text).find(lower(kKeyUpper)), std::string::npos) << "a private key reached standard output";
  const auto* banner = ui_.first(said);
  ASSERT_NE(banner, nullptr) << ::testing::PrintToString(ui_.labels());
  // The notice is drawn as a banner in the banner green.
  EXPECT_EQ(banner->text_options.colour, gui::colours::kBannerGreen);

  // One card, with the name and the default mark it had.
  ASSERT_EQ(gui_->wallets.size(), 1u);
  EXPECT_EQ(gui_->wallets[0].name, "main");
  EXPECT_NE(in_card(address, "main"), nullptr);
  EXPECT_NE(in_card(address, "Default"), nullptr);
  // The wallet file is read straight from disk, to show the name and the default flag were kept
  // there too, not only in the window.
  const auto file = app::wallet_manager::decode_wallet_file(
      orvo_platform::read_file(env_.dir() / "orvochain" / "wallets" / (address + ".json")).value());
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->name, "main");
  EXPECT_TRUE(file->is_default);
}

TEST_F(WalletsTabTest, CreateWalletWithAnEmptyNameStartsNothing) {
  StdoutCapture out;
  // Calls the job starter directly, past the button's own check for an empty name. The job must
  // refuse the name itself.
  gui::create_wallet(*gui_, "");
  frame();
  const std::string text = out.take();
  EXPECT_TRUE(has_line(text, "🔧 create_wallet() called with name: ''"));
  EXPECT_TRUE(has_line(text, "❌ Wallet name is empty in create_wallet()"));
  EXPECT_EQ(text.find("created successfully"), std::string::npos);
  // The store is still empty.
  EXPECT_TRUE(env_.wallets()->lock()->get_wallets().empty());
}

TEST_F(WalletsTabTest, GeneratedKeyPairIsShownInTheWindowOnly) {
  StdoutCapture out;
  ui_.click("🔑 Generate Key Pair");
  frame();
  const std::string text = out.take();
  ASSERT_TRUE(gui_->export_data.has_value());
  const gui::KeyWindowData data = *gui_->export_data;
  // 64 hex characters, so a 32-byte private key.
  ASSERT_EQ(data.text.size(), 64u);
  // The shown address is the one derived from the shown key.
  EXPECT_EQ(data.address, address_of_key(data.text));
  ASSERT_TRUE(data.public_key.has_value());
  ASSERT_EQ(data.public_key->size(), 66u);
  // 66 hex characters starting with 02 or 03: a public key in compressed form.
  EXPECT_TRUE(data.public_key->starts_with("02") || data.public_key->starts_with("03"));

  EXPECT_TRUE(ui_.shows("🔑 Generated Key Pair"));
  EXPECT_TRUE(ui_.shows(data.text));
  EXPECT_TRUE(ui_.shows("Copy Private Key"));
  EXPECT_TRUE(has_line(text, "📍 Address: " + data.address));
  EXPECT_TRUE(has_line(text, "🔓 Public Key: " + *data.public_key));
  EXPECT_EQ(text.find(data.text), std::string::npos) << "the private key reached standard output";
  // The pair lives only in the window's state; neither the window's list nor the store gained a
  // wallet.
  EXPECT_TRUE(gui_->wallets.empty());
  EXPECT_TRUE(env_.wallets()->lock()->get_wallets().empty());
}

}  // namespace
}  // namespace gui_test
