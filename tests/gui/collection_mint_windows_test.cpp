// The Create NFT Collection and Mint NFT windows: their checks and messages as
// tables, and collections and tokens made through the node's real JSON-RPC
// server, with the forms cleared only once the node has done the work.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "gui/jobs/nft_refresh_job.hpp"
#include "nft_window_fixture.hpp"
#include "wallet/storage.hpp"

namespace gui_test {
namespace {

using gui::Outcome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// True when `text` is drawn inside the floating window `window`.
bool window_shows(const gui::RecordingUi& ui, const std::string& window, const std::string& text) {
  // ui.find returns every drawn item with that text, in any window. Only one drawn in the named
  // window counts, so a message shown on the banner alone is not enough.
  for (const auto* item : ui.find(text)) {
    if (item->window == window) return true;
  }
  return false;
}

// Each refusal must leave the dialog open and show its message both inside the create_collection
// window and on the banner as a failure. It must also keep the typed name and supply.
TEST_F(NftWindowTest, CollectionRefusalsKeepTheWindowOpenWithTheirMessage) {
  struct Case {
    const char* name;
    std::string collection, symbol, max_supply;
    std::string message;
  };
  // Spaces around the supply are trimmed before parsing, so " 0 " reaches the zero check, while
  // "-5", "1.5", "" and 2^64 fail to parse as a 64-bit count. A blank name is reported before a
  // blank symbol, as the case with both empty shows.
  const std::vector<Case> cases = {
      {"no wallet yet", "Cats", "CAT", "10", "❌ No wallet available"},
      {"blank name", "   ", "CAT", "10", "❌ Collection name cannot be empty"},
      {"name and symbol empty", "", "", "10", "❌ Collection name cannot be empty"},
      {"blank symbol", "Cats", " ", "10", "❌ Collection symbol cannot be empty"},
      {"negative supply", "Cats", "CAT", "-5", "❌ Invalid max supply: '-5'. Please enter a valid number."},
      {"fractional supply", "Cats", "CAT", "1.5", "❌ Invalid max supply: '1.5'. Please enter a valid number."},
      {"empty supply", "Cats", "CAT", "", "❌ Invalid max supply: ''. Please enter a valid number."},
      {"supply past 64 bits", "Cats", "CAT", "18446744073709551616",
       "❌ Invalid max supply: '18446744073709551616'. Please enter a valid number."},
      {"zero supply", "Cats", "CAT", " 0 ", "❌ Max supply must be greater than 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No wallet exists until the first case after "no wallet yet" adds Alice, so that case must
    // stay first; later cases reuse her.
    if (std::string(c.name) != "no wallet yet" && gui_->wallets.empty()) add_wallet("Alice");
    gui_->show_create_collection_dialog = true;
    ui_.type("collection_name", c.collection);
    ui_.type("collection_symbol", c.symbol);
    ui_.type("collection_max_supply", c.max_supply);
    ui_.click("✅ Create Collection");
    frame();
    frame();
    EXPECT_TRUE(gui_->show_create_collection_dialog);
    EXPECT_TRUE(window_shows(ui_, "create_collection", c.message));
    EXPECT_EQ(banner(), std::make_pair(Outcome::failure, c.message));
    EXPECT_EQ(gui_->collection_name, c.collection) << "a refusal keeps what was typed";
    EXPECT_EQ(gui_->collection_max_supply, c.max_supply);
  }
  EXPECT_TRUE(collection_names().empty());
}

TEST_F(NftWindowTest, CollectionIsCreatedOnTheNodeAndOnlyThenTheFormClears) {
  const std::string alice = add_wallet("Alice");
  gui_->current_tab = gui::Tab::Explorer;
  frame();
  ui_.click("📁 Create Collection...");
  frame();
  ASSERT_TRUE(gui_->show_create_collection_dialog);

  ui_.type("collection_name", " Orvo Cats ");
  ui_.type("collection_symbol", "CAT");
  ui_.type("collection_description", "cats");
  // A leading plus and surrounding spaces are accepted by the supply check.
  ui_.type("collection_max_supply", " +2 ");
  ui_.click("Local Storage");
  frame();
  // The chooser names the new collection's storage kind; the provider in force stays.
  frame();
  EXPECT_EQ(ui_.first("collection_storage")->value, "Local");
  // Storage Settings is opened for one frame only to read which provider it marks, then closed
  // again without saving.
  gui_->show_storage_settings = true;
  frame();
  EXPECT_TRUE(ui_.first("🔷 Orvo Native")->selected);
  gui_->show_storage_settings = false;
  EXPECT_EQ(gui_->nft_manager->lock()->storage_provider(), app::storage::StorageProvider::OrvoNative);

  ui_.click("✅ Create Collection");
  frame();
  // One frame after the click, the dialog has closed and the node already holds the collection;
  // the banner arrives with the following frame.
  EXPECT_FALSE(gui_->show_create_collection_dialog);
  EXPECT_THAT(collection_names(), ElementsAre(" Orvo Cats ")) << "the name goes to the node as typed";
  frame();
  const auto [outcome, text] = banner();
  EXPECT_EQ(outcome, Outcome::notice);
  // The success banner carries the contract address and the transaction hash, and the generic
  // "Transaction sent" notice is not shown.
  EXPECT_THAT(text, StartsWith("✅ Collection ' Orvo Cats ' created!\nAddress: 0x"));
  EXPECT_THAT(text, HasSubstr("\nTx Hash: 0x"));
  EXPECT_FALSE(ui_.shows("✅ Transaction sent"));
  EXPECT_EQ(gui_->collection_name, "");
  EXPECT_EQ(gui_->collection_symbol, "");
  EXPECT_EQ(gui_->collection_description, "");
  EXPECT_EQ(gui_->collection_base_uri, "orvo://");
  EXPECT_EQ(gui_->collection_max_supply, " +2 ");
  {
    // Both the deployed-contracts list and the NFT collection list gain the entry, and the
    // collection's owner is the address add_wallet returned for Alice.
    auto deployed = gui_->deployed_contracts->lock();
    ASSERT_FALSE(deployed->empty());
    EXPECT_EQ(deployed->back().name, " Orvo Cats ");
    EXPECT_EQ(deployed->back().contract_type, "ORV-721");
  }
  ASSERT_EQ(gui_->nft_collections->lock()->size(), 1u);
  EXPECT_EQ(gui_->nft_collections->lock()->front().contract.collection.owner, alice);

  // A node that cannot be reached: the failure reaches the banner, the form stays.
  server_.reset();
  gui_->show_create_collection_dialog = true;
  ui_.type("collection_name", "Dogs");
  ui_.type("collection_symbol", "DOG");
  ui_.click("✅ Create Collection");
  frame();
  frame();
  // The banner puts the client's "Failed to deploy collection" after the window's own prefix.
  EXPECT_EQ(banner(), std::make_pair(Outcome::failure, std::string("❌ Failed to create collection: Failed to deploy collection")));
  EXPECT_EQ(gui_->collection_name, "Dogs");
  EXPECT_EQ(gui_->collection_symbol, "DOG");
}

TEST_F(NftWindowTest, MintWindowWithoutCollectionsKeepsAnEmptyChooserAndWarns) {
  gui_->show_mint_dialog = true;
  frame();
  const auto& items = ui_.items();
  // at finds the first item with this text drawn in the mint window. Items come in drawing order,
  // so iterator order is screen order.
  const auto at = [&](std::string_view text) {
    return std::ranges::find_if(items, [&](const gui::DrawnItem& i) { return i.text == text && i.window == "mint"; });
  };
  const auto label = at("Collection:"), chooser = at("mint_collection"),
             warning = at("⚠️ No collections found. Create a collection first!");
  ASSERT_NE(label, items.end());
  ASSERT_NE(chooser, items.end());
  ASSERT_NE(warning, items.end());
  // The chooser is a combo showing its placeholder, "Select Collection", on the label's row.
  EXPECT_EQ(chooser->kind, gui::ItemKind::combo);
  EXPECT_EQ(chooser->value, "Select Collection");
  EXPECT_EQ(label->row, chooser->row);
  EXPECT_LT(chooser, warning);
  EXPECT_EQ(warning->text_options.colour, gui::colours::kYellow);
  // The chooser's list is empty: nothing follows it before the warning.
  EXPECT_EQ(std::next(chooser), warning);

  // Clicking Mint anyway is refused with the no-collection message inside the mint window.
  ui_.click("🎨 Mint NFT");
  frame();
  frame();
  EXPECT_TRUE(window_shows(ui_, "mint", "❌ No collection selected"));
}

class MintWindowTest : public NftWindowTest {
 protected:
  void SetUp() override {
    NftWindowTest::SetUp();
    owner_ = add_wallet("Alice");
    auto created = gui_->nft_manager->lock()->create_collection("Cats", "CAT", "", 10, "orvo://", owner_, 3);
    // If creation fails, full_text() puts the manager's whole error into the failure message.
    ASSERT_TRUE(created.has_value()) << created.error().full_text();
    collection_ = created->contract_address;
    refresh();  // the NFT data refresh brings the collection into the window's list
  }
  std::string owner_, collection_;
};

TEST_F(MintWindowTest, RefusalsKeepTheWindowAndEverythingTyped) {
  // A zero-byte file, so that the "empty image" case checks size apart from existence and file
  // type.
  const auto empty_image = write_file("empty.png", "");
  struct Case {
    const char* name;
    bool collection_chosen;
    std::string nft_name, token_id, image;
    std::string message;
  };
  // Fields are set on gui_ directly rather than typed. An empty image path is not a refusal in
  // itself: the cases that leave it empty are refused for other reasons. Token ids must parse as a
  // whole number within 64 bits, and 2^64 is one past the range the message names.
  const std::vector<Case> cases = {
      {"no collection", false, "Cat", "1", "", "❌ No collection selected"},
      {"empty name", true, "", "1", "", "❌ NFT name and token ID are required"},
      {"empty token id", true, "Cat", "", "", "❌ NFT name and token ID are required"},
      {"word token id", true, "Cat", "abc", "",
       "❌ Invalid token ID: 'abc'. Please enter a whole number from 0 to 18446744073709551615."},
      {"fractional token id", true, "Cat", "12.5", "",
       "❌ Invalid token ID: '12.5'. Please enter a whole number from 0 to 18446744073709551615."},
      {"negative token id", true, "Cat", "-1", "",
       "❌ Invalid token ID: '-1'. Please enter a whole number from 0 to 18446744073709551615."},
      {"token id past 64 bits", true, "Cat", "18446744073709551616", "",
       "❌ Invalid token ID: '18446744073709551616'. Please enter a whole number from 0 to 18446744073709551615."},
      {"missing image", true, "Cat", "1", (env_.dir() / "nope.png").string(),
       "❌ Image file not found: " + (env_.dir() / "nope.png").string()},
      {"image is a folder", true, "Cat", "1", env_.dir().string(), "❌ Image path is not a file: " + env_.dir().string()},
      {"empty image", true, "Cat", "1", empty_image.string(), "❌ Image file is empty: " + empty_image.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting the window flag and the collection each time keeps every case independent of the one
    // before.
    gui_->show_mint_dialog = true;
    if (c.collection_chosen) {
      gui_->mint_collection = collection_;
    } else {
      gui_->mint_collection.reset();
    }
    gui_->mint_name = c.nft_name;
    gui_->mint_token_id = c.token_id;
    gui_->mint_image_path = c.image;
    ui_.click("🎨 Mint NFT");
    frame();
    frame();
    EXPECT_TRUE(gui_->show_mint_dialog);
    EXPECT_TRUE(window_shows(ui_, "mint", c.message));
    EXPECT_EQ(gui_->mint_name, c.nft_name);
    EXPECT_EQ(gui_->mint_token_id, c.token_id);
    EXPECT_EQ(gui_->mint_image_path, c.image);
  }
  EXPECT_TRUE(token_ids(owner_).empty());
}

TEST_F(MintWindowTest, MintsWithImageAndAttributesThenAnExistingIdIsRefusedByTheNode) {
  // The provider in force is chosen in Storage Settings.
  gui_->show_storage_settings = true;
  frame();
  EXPECT_TRUE(ui_.first("🔷 Orvo Native")->selected);
  // Switching to Local and then saving puts that provider in force, so the mint below stores its
  // files on local storage.
  ui_.click("💾 Local Storage");
  frame();
  ui_.click("✅ Save Settings");
  frame();
  EXPECT_FALSE(gui_->show_storage_settings);
  EXPECT_EQ(gui_->nft_manager->lock()->storage_provider(), app::storage::StorageProvider::Local);

  // The length 20 is passed so the string holds exactly these bytes. They later serve as the
  // expected stored content and as the input to calculate_hash.
  const std::string image_bytes("\x89PNG\r\n\x1a\n a small cat", 20);
  const auto image = write_file("cat.png", image_bytes);
  gui_->current_tab = gui::Tab::Explorer;
  frame();
  ui_.click("🎨 Mint NFT...");
  frame();
  EXPECT_EQ(ui_.first("mint_collection")->value, "Select Collection");
  // Choosing the collection and pressing Choose Image File take effect over the next two frames,
  // after which the chooser shows the contract address.
  ui_.click("Cats (CAT)");
  ui_.click("📁 Choose Image File");
  frame();
  frame();
  EXPECT_EQ(ui_.first("mint_collection")->value, collection_);
  EXPECT_TRUE(ui_.first("mint_image_path")->input_options.take_focus) << "the button leads to the path field";
  frame();
  EXPECT_FALSE(ui_.first("mint_image_path")->input_options.take_focus);

  ui_.type("mint_name", "Cat #1");
  ui_.type("mint_token_id", " 7 ");
  ui_.type("mint_description", "A cat");
  ui_.type("mint_image_path", image.string());
  ui_.type("attribute_trait", "Rarity");
  ui_.type("attribute_value", "Gold");
  ui_.click("➕ Add Attribute");
  frame();
  ui_.type("attribute_trait", "Eyes");  // no value: not added, and kept
  ui_.click("➕ Add Attribute");
  frame();
  EXPECT_EQ(gui_->mint_attributes.size(), 1u);
  EXPECT_EQ(gui_->attribute_trait_input, "Eyes");
  ui_.type("attribute_trait", "Level");
  ui_.type("attribute_value", "5");
  // attribute_type "number" becomes the attribute's display type. The first attribute, added with
  // none, is stored with no display type, as checked at the end.
  ui_.type("attribute_type", "number");
  ui_.click("➕ Add Attribute");
  frame();
  frame();
  EXPECT_TRUE(ui_.shows("Selected: " + image.string()));
  EXPECT_TRUE(ui_.shows("Rarity: Gold"));
  EXPECT_TRUE(ui_.shows("Level: 5"));
  EXPECT_TRUE(ui_.shows("(number)"));
  EXPECT_EQ(gui_->mint_attributes.size(), 2u);

  ui_.click("🎨 Mint NFT");
  frame();
  // The first frame after the click already has the token on the node and the dialog closed; the
  // success banner needs one more frame.
  EXPECT_FALSE(gui_->show_mint_dialog);
  EXPECT_THAT(token_ids(owner_), ElementsAre(7u));
  frame();
  EXPECT_EQ(banner(), std::make_pair(Outcome::notice, std::string("NFT 'Cat #1' minted successfully!")));
  EXPECT_EQ(gui_->mint_name, "");
  EXPECT_EQ(gui_->mint_token_id, "");
  EXPECT_EQ(gui_->mint_description, "");
  EXPECT_EQ(gui_->mint_image_path, "");
  EXPECT_TRUE(gui_->mint_attributes.empty());
  EXPECT_EQ(gui_->mint_collection, collection_) << "the chosen collection stays";

  // The image and the metadata document are stored under their hashes, and the
  // token list shows the token with both.
  const std::string image_hash = app::storage::StorageManager::calculate_hash(image_bytes);
  // The image is stored in storage_dir() under the name calculate_hash gives for its bytes, with
  // its content unchanged.
  std::ifstream stored(storage_dir() / image_hash, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), image_bytes);
  EXPECT_TRUE(ui_.shows("#7 Cat #1"));
  EXPECT_TRUE(ui_.shows("Collection: Cats"));
  // The list shortens the image reference to the first 10 characters of the hash, then "...", then
  // the rest from index 56 on.
  EXPECT_TRUE(ui_.shows("Image: local://" + image_hash.substr(0, 10) + "..." + image_hash.substr(56)));
  const auto& listed = gui_->user_nfts->lock()->front().token.metadata;
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->attributes.size(), 2u);
  // The attribute added without a type has no display_type at all rather than an empty string, and
  // the attributes keep their order.
  EXPECT_EQ(listed->attributes[0].display_type, std::nullopt);
  EXPECT_EQ(listed->attributes[1].display_type, "number");

  // The same id again: the node refuses, the banner says so, nothing typed is lost.
  ui_.click("🎨 Mint NFT...");
  frame();
  ui_.type("mint_name", "Copy cat");
  ui_.type("mint_token_id", "7");
  ui_.click("🎨 Mint NFT");
  frame();
  frame();
  EXPECT_EQ(banner(), std::make_pair(Outcome::failure,
                                     std::string("❌ Failed to mint NFT: NFT minting failed: Token already exists")));
  EXPECT_EQ(gui_->mint_name, "Copy cat");
  EXPECT_EQ(gui_->mint_token_id, "7");
  EXPECT_THAT(token_ids(owner_), ElementsAre(7u));
}

// click("🗑️", 1) presses the second delete button, the one for "b".
TEST_F(NftWindowTest, RemovingAnAttributeKeepsTheOthersInOrder) {
  gui_->show_mint_dialog = true;
  gui_->mint_attributes = {{"a", "1", ""}, {"b", "2", ""}, {"c", "3", "date"}};
  ui_.click("🗑️", 1);
  frame();
  frame();
  EXPECT_EQ(gui_->mint_attributes, (std::vector<gui::MintAttribute>{{"a", "1", ""}, {"c", "3", "date"}}));
  EXPECT_TRUE(ui_.shows("c: 3"));
  EXPECT_TRUE(ui_.shows("(date)"));
  EXPECT_FALSE(ui_.shows("b: 2"));
}

TEST_F(NftWindowTest, TokensListedAreTheDefaultWalletsElseTheFirstByAddress) {
  std::vector<std::string> by_address;
  for (const char* name : {"One", "Two", "Three"}) {
    // Wallets are made straight through the wallet store rather than add_wallet, so none is marked
    // default. Sorting the addresses makes by_address[0] the lowest.
    by_address.push_back(env_.wallets()->lock()->create_wallet(name)->address.text());
  }
  std::ranges::sort(by_address);
  auto created = gui_->nft_manager->lock()->create_collection("Cats", "CAT", "", 10, "orvo://", by_address[0], 3);
  ASSERT_TRUE(created.has_value());
  for (std::size_t i = 0; i < by_address.size(); ++i) {
    // Wallet i gets token i + 1, so the token shown identifies whose list is displayed.
    ASSERT_TRUE(gui_->nft_manager->lock()->mint_nft(created->contract_address, "Cat", "", std::nullopt, {},
                                                    by_address[i], i + 1));
  }
  gui_->current_tab = gui::Tab::Explorer;
  // Created in this run, no file says default: the lowest address holds the list.
  refresh();
  frame();
  EXPECT_TRUE(ui_.shows("#1 Cat"));
  EXPECT_FALSE(ui_.shows("#2 Cat"));
  EXPECT_FALSE(ui_.shows("#3 Cat"));

  // The default neither first nor last, by address or in the list.
  ASSERT_TRUE(env_.wallets()->lock()->set_default_wallet(by_address[1]));
  refresh();
  frame();
  EXPECT_TRUE(ui_.shows("#2 Cat"));
  EXPECT_FALSE(ui_.shows("#1 Cat"));
  EXPECT_FALSE(ui_.shows("#3 Cat"));
}

class QueuedNftRefreshTest : public NftWindowTest {
 protected:
  // In on_demand mode, queued jobs run only when run_pending() is called, so the test controls
  // when each refresh starts and ends.
  QueuedNftRefreshTest() : NftWindowTest(gui::JobRunner::Mode::on_demand) {}
};

TEST_F(QueuedNftRefreshTest, OneRunsAtATimeAndAStartMeanwhileAsksForAnotherRefresh) {
  // Finishes the refresh queued at construction, so the runner starts idle.
  runner_.run_pending();
  frame();
  ASSERT_EQ(runner_.running(), 0u);
  gui::start_nft_data_refresh(*gui_, "0x1111111111111111111111111111111111111111");
  // The second start, made while the first is running, starts no job, and no refresh request is
  // recorded yet.
  gui::start_nft_data_refresh(*gui_, "0x1111111111111111111111111111111111111111");
  EXPECT_EQ(runner_.running(), 1u);
  EXPECT_FALSE(gui_->refresh_request()->load());

  // Running the pending job completes the refresh. Only then is the request from the turned-away
  // start set, and the next frame acts on it by starting one more refresh.
  runner_.run_pending();
  EXPECT_TRUE(gui_->refresh_request()->load()) << "the start it turned away asks for a refresh";
  frame();
  EXPECT_EQ(runner_.running(), 1u) << "that refresh is under way";
}

}  // namespace
}  // namespace gui_test
