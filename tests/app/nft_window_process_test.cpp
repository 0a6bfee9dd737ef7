// The NFT windows of the real program on a virtual display (the test runs
// itself again under xvfb-run), with its own HOME, driven with xdotool where
// the program says its items are, and checked through the node's JSON-RPC
// answers and the stored files: a collection, a mint with the Local provider
// and an image (one of its attributes removed with a double click), the token
// in the window's list, a transfer, a burn, and a refused mint shown in the
// window.
#include <gtest/gtest.h>

#if ORVO_TEST_WITH_WINDOW

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "app/window_harness.hpp"
#include "core/json.hpp"
#include "node/rpc_client.hpp"
#include "support/temp_folder.hpp"
#include "wallet/storage.hpp"
#include "wallet/wallet_manager.hpp"

namespace orvo_app_test {
namespace {

namespace fs = std::filesystem;
using orvochain_fullnode_wallet::storage::StorageManager;

constexpr const char* kOnDisplayVar = "ORVO_TEST_NFT_WINDOW_ON_DISPLAY";
constexpr const char* kRecipient = "0x5555555555555555555555555555555555555555";

// The program with its window, and its node's JSON-RPC answers.
class WindowedNode {
 public:
  WindowedNode(const fs::path& home, const fs::path& layout)
      : port_(free_port()),
        process_(ORVO_BINARY_PATH, {"--rpc-port", std::to_string(port_)},
                 window_program_env(home, layout, "test-master-password"), home, "orvochain", home) {}

  orvo_test::ChildProcess& process() { return process_; }
  orvochain_fullnode_wallet::NodeResult<Json> call(const std::string& method, Json params = Json::array()) const {
    return orvochain_fullnode_wallet::rpc_client::rpc_call_value(client_, "http://127.0.0.1:" + std::to_string(port_),
                                                                method, params);
  }

 private:
  std::uint16_t port_;
  orvo_platform::HttpClient client_ = test_client();
  orvo_test::ChildProcess process_;
};

std::vector<std::uint64_t> token_ids(const WindowedNode& node, const std::string& owner) {
  std::vector<std::uint64_t> ids;
  auto listed = node.call("orvo_getUserNFTs", Json::array({owner}));
  if (!listed || !listed->is_array()) return ids;
  for (const auto& entry : *listed) {
    ids.push_back(static_cast<std::uint64_t>(entry["token"]["token_id"].get<orvochain_core::u128>()));
  }
  return ids;
}

// The first collection's count of tokens in existence, as the node lists it.
Json total_supply(const WindowedNode& node) {
  auto all = node.call("orvo_getAllCollections");
  if (!all || !all->is_array() || all->empty()) return nullptr;
  return (*all)[0]["total_supply"];
}

// The token's metadata document named by its "local://" URI, from the folder.
std::string local_document(const fs::path& storage, const WindowedNode& node, const std::string& owner) {
  const auto listed = node.call("orvo_getUserNFTs", Json::array({owner}));
  if (!listed || !listed->is_array() || listed->size() != 1) return {};
  const std::string uri = (*listed)[0]["token"]["token_uri"].get<std::string>();
  if (!uri.starts_with("local://")) return {};
  return orvo_test::read_whole_file(storage / uri.substr(8));
}

// The end of the program's output, for failure messages.
std::string tail(const std::string& text, std::size_t n = 4000) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

// Which of the buttons `text` sits on the token row that shows `row_label`.
std::optional<std::size_t> row_button(const WindowDriver& ui, const std::string& row_label, const std::string& text) {
  const auto label = ui.find(row_label);
  if (!label) return std::nullopt;
  std::size_t occurrence = 0;
  for (const auto& item : ui.layout()) {
    if (item.text != text) continue;
    if (std::abs(item.centre_y() - label->centre_y()) < 8) return occurrence;
    ++occurrence;
  }
  return std::nullopt;
}

// The copy on the virtual display.
void run_on_display(const fs::path& dir) {
  const fs::path home = dir / "home";
  const fs::path data_dir = data_dir_for_home(home);
  fs::create_directories(data_dir);
  std::string owner;
  {
    // The wallet the window mints to, made through the wallet store in this HOME.
    orvo_test::ScopedEnv password("ORVOCHAIN_MASTER_PASSWORD", std::string("test-master-password"));
    auto wallets = orvochain_fullnode_wallet::wallet_manager::WalletManager::open(data_dir);
    ASSERT_TRUE(wallets.has_value()) << wallets.error().message;
    auto alice = wallets->create_wallet("Alice");
    ASSERT_TRUE(alice.has_value()) << alice.error().message;
    owner = alice->address.text();
  }

  const fs::path layout = dir / "layout.txt";
  WindowedNode node(home, layout);
  const WindowDriver ui(layout);
  ASSERT_TRUE(node.process().wait_for_output("Window shown", 120s)) << node.process().err();
  // With ORVO_TEST_SCREENSHOTS set, pictures of the windows go there (the README's come from here).
  const char* shots = std::getenv("ORVO_TEST_SCREENSHOTS");
  const auto shot = [&](const std::string& name, const std::string& window = "") {
    if (shots == nullptr) return;
    std::this_thread::sleep_for(500ms);  // a few frames for what was just typed
    ui.screenshot(fs::path(shots) / (name + ".png"), window.empty() ? std::nullopt : ui.find(window));
  };
  ASSERT_TRUE(ui.click("📊 Explorer"));

  // A collection.
  ASSERT_TRUE(ui.click("📁 Create Collection..."));
  ASSERT_TRUE(ui.type_into("collection_name", "Orvo Cats", "create_collection"));
  ASSERT_TRUE(ui.type_into("collection_symbol", "CAT", "create_collection"));
  shot("create-collection-window", "create_collection");
  ASSERT_TRUE(ui.click("✅ Create Collection", "create_collection"));
  Json collection;
  ASSERT_TRUE(eventually([&] {
    auto all = node.call("orvo_getAllCollections");
    if (!all || !all->is_array() || all->empty()) return false;
    collection = (*all)[0];
    return true;
  })) << tail(node.process().out());
  EXPECT_EQ(collection["name"], "Orvo Cats");
  EXPECT_EQ(collection["symbol"], "CAT");
  EXPECT_EQ(collection["owner"], owner);
  EXPECT_EQ(collection["total_supply"], 0);
  // Each outcome's banner is waited for: a banner moves what is below it.
  ASSERT_TRUE(ui.shows("✅ Collection 'Orvo Cats' created!"));

  // Files go to the local folder from now on.
  ASSERT_TRUE(ui.click("⚙️ Storage Settings..."));
  ASSERT_TRUE(ui.click("💾 Local Storage", "storage_settings"));
  ASSERT_TRUE(node.process().wait_for_output("✅ Storage provider updated", 60s));
  shot("storage-settings-window", "storage_settings");
  ASSERT_TRUE(ui.click("✅ Save Settings", "storage_settings"));
  ASSERT_TRUE(ui.gone("NFT Storage Configuration"));

  // A token with the fixture's image, copied into HOME and named from there
  // (the program runs in HOME), so the window's picture shows no folder of
  // this machine; "📁 Choose Image File" leads to the path field.
  const fs::path image = fs::path("Pictures") / "orvo-cat.png";
  fs::create_directories(home / "Pictures");
  fs::copy_file(fs::path(ORVO_SOURCE_DIR) / "tests" / "app" / "fixtures" / "orvo-cat.png", home / image);
  ASSERT_TRUE(ui.click("🎨 Mint NFT..."));
  ASSERT_TRUE(ui.click("mint_collection", "mint"));
  ASSERT_TRUE(ui.click("Orvo Cats (CAT)"));
  ASSERT_TRUE(ui.type_into("mint_name", "Orvo Cat", "mint"));
  ASSERT_TRUE(ui.type_into("mint_token_id", "1", "mint"));
  // Four attributes; a double click on the second's "🗑️" removes that row
  // only, though the first click slides the third's "🗑️" under the pointer.
  const std::pair<const char*, const char*> attributes[] = {{"Eyes", "Two"}, {"Fur", "Grey"}, {"Tail", "Long"},
                                                            {"Ears", "Up"}};
  for (const auto& [trait, value] : attributes) {
    ASSERT_TRUE(ui.type_into("attribute_trait", trait, "mint"));
    ASSERT_TRUE(ui.type_into("attribute_value", value, "mint"));
    ASSERT_TRUE(ui.click("➕ Add Attribute", "mint"));
    ASSERT_TRUE(ui.shows(std::string(trait) + ": " + value));
  }
  const auto bin = ui.find("🗑️", "mint", 1);
  ASSERT_TRUE(bin.has_value()) << ui.showing();
  ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(bin->centre_x()) + " " +
                         std::to_string(bin->centre_y())).c_str()),
            0);
  ASSERT_TRUE(eventually([&] {
    const auto now = ui.find("🗑️", "mint", 1, 0s);
    return now && now->hovered;
  })) << ui.showing();
  const std::size_t err_before = node.process().err().size();
  ASSERT_EQ(std::system("xdotool click --repeat 2 --delay 150 1"), 0);
  ASSERT_TRUE(ui.gone("Fur: Grey"));
  // Once F5 is taken, so are both presses: the window takes input in order.
  ASSERT_TRUE(ui.key("F5", [&] {
    return node.process().err().find("Refresh asked by F5", err_before) != std::string::npos;
  }));
  EXPECT_TRUE(ui.find("Tail: Long", "mint", 0, 0s).has_value()) << "the row that slid up went too\n" << ui.showing();
  EXPECT_EQ(std::ranges::count(ui.layout(), std::string("🗑️"), &LaidOut::text), 3) << ui.showing();
  shot("mint-attributes-after-double-click", "mint");
  ASSERT_TRUE(ui.click("📁 Choose Image File", "mint"));
  ASSERT_TRUE(ui.type(image.string()));
  ASSERT_TRUE(ui.shows("Selected: " + image.string()));
  shot("mint-window", "mint");
  ASSERT_TRUE(ui.click("🎨 Mint NFT", "mint"));
  ASSERT_TRUE(eventually([&] { return token_ids(node, owner) == std::vector<std::uint64_t>{1}; }))
      << tail(node.process().out());
  ASSERT_TRUE(ui.shows("NFT 'Orvo Cat' minted successfully!"));
  ASSERT_TRUE(ui.shows("#1 Orvo Cat")) << "the token reaches the window's list";

  // The image is kept under its hash, byte for byte, beside the metadata document.
  const fs::path storage = data_dir / "nft_storage";
  const std::string image_bytes = orvo_test::read_whole_file(home / image);
  EXPECT_EQ(orvo_test::read_whole_file(storage / StorageManager::calculate_hash(image_bytes)), image_bytes);
  const std::string document = local_document(storage, node, owner);
  EXPECT_NE(document.find("\"name\": \"Orvo Cat\""), std::string::npos) << document;
  EXPECT_NE(document.find("local://" + StorageManager::calculate_hash(image_bytes)), std::string::npos);
  EXPECT_EQ(total_supply(node), 1);

  // The same token id again: the node refuses and the window says so.
  ASSERT_TRUE(ui.click("🎨 Mint NFT..."));
  ASSERT_TRUE(ui.type_into("mint_name", "Copy Cat", "mint"));
  ASSERT_TRUE(ui.type_into("mint_token_id", "1", "mint"));
  ASSERT_TRUE(ui.click("🎨 Mint NFT", "mint"));
  ASSERT_TRUE(ui.shows("❌ Failed to mint NFT: NFT minting failed: Token already exists"));
  shot("refused-mint");
  EXPECT_EQ(token_ids(node, owner), std::vector<std::uint64_t>{1});
  EXPECT_EQ(total_supply(node), 1);

  // What was typed is still there: only the id changes for a second token.
  ASSERT_TRUE(ui.click("🎨 Mint NFT..."));
  ASSERT_TRUE(ui.click("mint_token_id", "mint"));
  ASSERT_TRUE(ui.select_all());
  ASSERT_TRUE(ui.type("2"));
  ASSERT_TRUE(ui.click("🎨 Mint NFT", "mint"));
  ASSERT_TRUE(eventually([&] { return token_ids(node, owner) == std::vector<std::uint64_t>{1, 2}; }))
      << ::testing::PrintToString(token_ids(node, owner)) << tail(node.process().out());
  ASSERT_TRUE(ui.shows("NFT 'Copy Cat' minted successfully!"));
  ASSERT_TRUE(ui.shows("#2 Copy Cat"));
  shot("explorer-tokens");
  EXPECT_EQ(total_supply(node), 2);

  // Transfer the first token to another address.
  const auto transfer = row_button(ui, "#1 Orvo Cat", "📤 Transfer");
  ASSERT_TRUE(transfer.has_value());
  ASSERT_TRUE(ui.click("📤 Transfer", "", *transfer));
  ASSERT_TRUE(ui.type_into("nft_transfer_to", kRecipient, "transfer_nft"));
  shot("transfer-window", "transfer_nft");
  ASSERT_TRUE(ui.click("✅ Transfer", "transfer_nft"));
  ASSERT_TRUE(ui.shows("✅ Transfer Successful"));
  shot("transfer-success", "success");
  EXPECT_EQ(token_ids(node, kRecipient), std::vector<std::uint64_t>{1});
  EXPECT_EQ(token_ids(node, owner), std::vector<std::uint64_t>{2});
  EXPECT_EQ(total_supply(node), 2);
  EXPECT_EQ(local_document(storage, node, kRecipient), document) << "the token keeps its stored metadata";
  const std::string second_document = local_document(storage, node, owner);
  EXPECT_NE(second_document.find("\"name\": \"Copy Cat\""), std::string::npos) << second_document;
  ASSERT_TRUE(ui.click("Close", "success"));
  ASSERT_TRUE(ui.gone("#1 Orvo Cat"));

  // Burn the second.
  const auto burn = row_button(ui, "#2 Copy Cat", "🔥 Burn");
  ASSERT_TRUE(burn.has_value());
  ASSERT_TRUE(ui.click("🔥 Burn", "", *burn));
  shot("burn-window", "burn_nft");
  ASSERT_TRUE(ui.click("🔥 Burn NFT", "burn_nft"));
  ASSERT_TRUE(ui.shows("🔥 Burn Successful"));
  EXPECT_TRUE(token_ids(node, owner).empty());
  EXPECT_EQ(total_supply(node), 1) << "one minted token is left, with the recipient";
  EXPECT_EQ(token_ids(node, kRecipient), std::vector<std::uint64_t>{1});
  ASSERT_TRUE(ui.gone("#2 Copy Cat"));
}

TEST(NftWindowProcess, CollectionMintTransferAndBurnFromTheWindow) {
  on_virtual_display(kOnDisplayVar, run_on_display);
}

}  // namespace
}  // namespace orvo_app_test
#endif  // ORVO_TEST_WITH_WINDOW
