// The NFT client against the node's real JSON-RPC server on a loopback port
// (not the default one): collections, minting with local storage, listing,
// transfer, burn, and the node's refusals reported as failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/chain.hpp"
#include "rpc/server.hpp"
#include "support/loopback_rpc.hpp"
#include "support/temp_folder.hpp"
#include "wallet/nft_manager.hpp"

namespace {

namespace fs = std::filesystem;
using orvochain_fullnode_wallet::NftError;
using orvochain_fullnode_wallet::nft_manager::NFTManager;
using orvochain_fullnode_wallet::nft_manager::NFTManagerConfig;
using orvochain_fullnode_wallet::storage::StorageManager;
using orvochain_fullnode_wallet::storage::StorageProvider;
using ::testing::HasSubstr;

constexpr const char* kAlice = "0xaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* kBob = "0xbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

class NftNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto chain = orvochain_core::Blockchain::open(dir_.path() / "blockchain.db");
    ASSERT_TRUE(chain.has_value()) << chain.error().message();
    chain_ = std::make_shared<orvo_platform::Mutex<orvochain_core::Blockchain>>(std::move(*chain));
    server_ = orvo_test::start_loopback_rpc(chain_);
    ASSERT_TRUE(server_);

    // Built, as at start-up, before the listener's port is known (port 0 on the
    // command line): the client follows the port the node publishes later.
    orvo_platform::LocalRpcPort port(0);
    auto config = NFTManagerConfig::for_node(port);
    config.storage_path = dir_.path() / "nft_storage";
    config.ipfs_api_url = "http://127.0.0.1:1";  // never used with the Local provider
    auto manager = NFTManager::create(config);
    ASSERT_TRUE(manager.has_value());
    manager_ = std::make_unique<NFTManager>(std::move(*manager));
    port.publish(server_->port());
  }
  void TearDown() override {
    server_.reset();  // stops and joins the server before the chain goes
  }

  std::vector<std::uint64_t> token_ids(const char* owner) {
    auto list = manager_->get_nfts_by_owner(owner);
    EXPECT_TRUE(list.has_value());
    std::vector<std::uint64_t> ids;
    if (list) {
      for (const auto& nft : *list) ids.push_back(nft.token.token_id);
    }
    return ids;
  }

  orvo_test::TempFolder dir_;
  orvochain_core::SharedBlockchain chain_;
  std::unique_ptr<orvochain_fullnode_wallet::rpc::RpcServer> server_;
  std::unique_ptr<NFTManager> manager_;
};

TEST_F(NftNodeTest, CollectionLifecycleThroughTheNode) {
  NFTManager& m = *manager_;
  auto created = m.create_collection("Orvo Cats", "CAT", "cats", 2, "orvo://", kAlice, 3);
  ASSERT_TRUE(created.has_value()) << created.error().full_text();
  const std::string collection = created->contract_address;
  EXPECT_EQ(collection.size(), 42u);
  EXPECT_EQ(created->transaction_hash.size(), 66u);
  EXPECT_TRUE(m.cached_collections().at(collection).created_locally);

  auto listed = m.get_all_collections();
  ASSERT_TRUE(listed.has_value()) << listed.error().full_text();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].contract.collection.address, collection);
  EXPECT_EQ((*listed)[0].contract.collection.name, "Orvo Cats");
  EXPECT_EQ((*listed)[0].contract.collection.max_supply, std::optional<std::uint64_t>(2));
  EXPECT_FALSE(m.cached_collections().at(collection).created_locally);

  // Mint with the local provider: the token URI is "local://" + SHA-256 of the
  // stored document, byte for byte.
  m.set_storage_provider(StorageProvider::Local);
  const fs::path image = dir_.path() / "cat.png";
  std::ofstream(image, std::ios::binary) << std::string("\x89PNG cat", 8);
  auto minted = m.mint_nft(collection, "Cat #1", "first", image, {}, kAlice, 1);
  ASSERT_TRUE(minted.has_value()) << minted.error().full_text();
  EXPECT_EQ(*minted, 1u);

  auto alice = m.get_nfts_by_owner(kAlice);
  ASSERT_TRUE(alice.has_value());
  ASSERT_EQ(alice->size(), 1u);
  const auto& token = (*alice)[0].token;
  EXPECT_EQ(token.token_id, 1u);
  EXPECT_EQ(token.collection_address, collection);
  EXPECT_EQ((*alice)[0].collection_name, "Orvo Cats");
  ASSERT_THAT(token.token_uri, ::testing::StartsWith("local://"));
  const std::string doc_hash = token.token_uri.substr(8);
  std::ifstream stored(dir_.path() / "nft_storage" / doc_hash, std::ios::binary);
  const std::string document((std::istreambuf_iterator<char>(stored)), {});
  ASSERT_FALSE(document.empty());
  EXPECT_EQ(StorageManager::calculate_hash(document), doc_hash);
  EXPECT_THAT(document, HasSubstr("\"name\": \"Cat #1\""));
  EXPECT_THAT(document, HasSubstr("\"image\": \"local://" + StorageManager::calculate_hash(std::string("\x89PNG cat", 8))));
  // The node lists the token without its metadata; the local copy gives it back,
  // and only a URI naming a copy by its hash reaches the folder.
  EXPECT_FALSE(token.metadata.has_value());
  auto metadata = m.local_metadata(token.token_uri);
  ASSERT_TRUE(metadata.has_value());
  EXPECT_EQ(metadata->name, "Cat #1");
  EXPECT_EQ(metadata->image, "local://" + StorageManager::calculate_hash(std::string("\x89PNG cat", 8)));
  EXPECT_TRUE(m.local_metadata("orvo://" + doc_hash).has_value()) << "every provider keeps its copy by hash";
  const std::vector<std::string> not_copies = {"local://" + doc_hash.substr(1), "local://../nft_storage/" + doc_hash,
                                               "ipfs://QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG",
                                               "local://" + std::string(64, '0'), "file://" + doc_hash};
  for (const auto& uri : not_copies) {
    EXPECT_FALSE(m.local_metadata(uri).has_value()) << uri;
  }

  ASSERT_TRUE(m.mint_nft(collection, "Cat #2", "", std::nullopt, {}, kAlice, 2).has_value());
  // Max supply 2: the node refuses the third, and the client says so.
  auto third = m.mint_nft(collection, "Cat #3", "", std::nullopt, {}, kAlice, 3);
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error().kind(), NftError::Kind::refused);
  EXPECT_EQ(third.error().message(), "NFT minting failed: Max supply reached");
  EXPECT_EQ(token_ids(kAlice), (std::vector<std::uint64_t>{1, 2}));

  // Only the owner can move a token.
  auto stolen = m.transfer_nft(collection, kBob, kBob, 1);
  ASSERT_FALSE(stolen.has_value());
  EXPECT_EQ(stolen.error().message(), "NFT transfer failed: Not the token owner");

  ASSERT_TRUE(m.transfer_nft(collection, kAlice, kBob, 1).has_value());
  ASSERT_TRUE(m.cached_user_nfts(kAlice).has_value());
  EXPECT_EQ(m.cached_user_nfts(kAlice)->size(), 1u);
  ASSERT_TRUE(m.cached_user_nfts(kBob).has_value());
  ASSERT_EQ(m.cached_user_nfts(kBob)->size(), 1u);
  EXPECT_EQ((*m.cached_user_nfts(kBob))[0].token.token_id, 1u);

  auto wrong_burn = m.burn_nft(collection, 1, kAlice);
  ASSERT_FALSE(wrong_burn.has_value());
  EXPECT_EQ(wrong_burn.error().message(), "NFT burn failed: Not the token owner");
  ASSERT_TRUE(m.burn_nft(collection, 1, kBob).has_value());
  EXPECT_TRUE(m.cached_user_nfts(kBob)->empty());
  auto again = m.burn_nft(collection, 1, kBob);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "NFT burn failed: NFT not found");

  // A burn frees supply: minting works again.
  ASSERT_TRUE(m.mint_nft(collection, "Cat #3", "", std::nullopt, {}, kBob, 3).has_value());
  EXPECT_EQ(token_ids(kBob), (std::vector<std::uint64_t>{3}));
}

TEST_F(NftNodeTest, NodeRefusalsAreFailures) {
  NFTManager& m = *manager_;
  m.set_storage_provider(StorageProvider::Local);
  auto blank = m.create_collection("   ", "SYM", "", 10, "orvo://", kAlice, 2);
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().message(), "NFT Collection deployment failed: Collection name cannot be empty");
  auto bad_owner = m.create_collection("Name", "SYM", "", 10, "orvo://", "not-an-address", 2);
  ASSERT_FALSE(bad_owner.has_value());
  EXPECT_EQ(bad_owner.error().message(), "NFT Collection deployment failed: Invalid from address format");
  EXPECT_TRUE(m.cached_collections().empty());

  auto no_contract = m.mint_nft(kBob, "N", "", std::nullopt, {}, kAlice, 1);
  ASSERT_FALSE(no_contract.has_value());
  EXPECT_EQ(no_contract.error().message(), "NFT minting failed: Collection contract not found");
  // A mint request past the node's request size limit is answered with an
  // error, never taken as done.
  auto created = m.create_collection("Big", "BIG", "", 10, "orvo://", kAlice, 3);
  ASSERT_TRUE(created.has_value());
  std::vector<orvochain_core::NFTAttribute> many(400);
  for (auto& a : many) {
    a.trait_type = "trait";
    a.value = std::string(40, 'v');
  }
  auto oversized = m.mint_nft(created->contract_address, "N", "", std::nullopt, many, kAlice, 1);
  ASSERT_FALSE(oversized.has_value());
  EXPECT_EQ(token_ids(kAlice), std::vector<std::uint64_t>{});

  auto bad_address = m.transfer_nft("nope", kAlice, kBob, 1);
  ASSERT_FALSE(bad_address.has_value());
  EXPECT_EQ(bad_address.error().message(), "NFT transfer failed: Invalid address format");
}

TEST_F(NftNodeTest, NativeUploadToTheNodesOwnPortIsNotTakenAsStored) {
  // The node's RPC port answers the upload POST with a JSON-RPC error, not a
  // confirmation: the bytes must be kept locally.
  NFTManager& m = *manager_;
  ASSERT_EQ(m.storage_provider(), StorageProvider::OrvoNative);
  auto created = m.create_collection("Native", "NAT", "", 5, "orvo://", kAlice, 2);
  ASSERT_TRUE(created.has_value()) << created.error().full_text();
  ASSERT_TRUE(m.mint_nft(created->contract_address, "N", "", std::nullopt, {}, kAlice, 1).has_value());
  auto list = m.get_nfts_by_owner(kAlice);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 1u);
  const std::string uri = (*list)[0].token.token_uri;
  ASSERT_THAT(uri, ::testing::StartsWith("orvo://"));
  EXPECT_TRUE(fs::exists(dir_.path() / "nft_storage" / uri.substr(7)));
}

}  // namespace
