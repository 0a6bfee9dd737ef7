// NFT collection lifecycle over the real RPC server: deploy, mint, supply
// limit, transfer, burn, listings, and the state after a node restart.
#include <gtest/gtest.h>

#include <string>

#include "rpc/contract_node_fixture.hpp"
#include "rpc/contract_storage.hpp"

namespace {

using namespace orvo_contract_test;
namespace storage = orvochain_fullnode_wallet::rpc::contract_storage;

// Each address is 0x plus 40 hex digits, 42 bytes in all.
constexpr const char* kCreator = "0x1111111111111111111111111111111111111111";
constexpr const char* kAlice = "0xaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
// The same account as kAlice written in capital hex; the methods treat it as a different owner
// text throughout.
constexpr const char* kAliceUpper = "0xAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr const char* kBob = "0xbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// Builds a JSON array for positional params from a braced list.
Json arr(std::initializer_list<Json> items) { return Json::array_t(items); }

// Deploys as kCreator with the symbol SYM; a failed deploy is recorded as a test failure and
// yields an empty address.
std::string deploy_collection(ContractNode& node, std::string_view name, std::uint64_t max_supply) {
  Json r = node.call("orvo_deployNFTCollection", arr({kCreator, std::string(name), "SYM", max_supply}));
  EXPECT_EQ(r.value("success", false), true) << r.dump();
  return r.value("contract_address", std::string());
}

// Params go in the order collection, token id, URI, owner; the id is a Json value so tests can
// pass integers, strings or out-of-range numbers.
Json mint(ContractNode& node, const std::string& collection, Json id, std::string_view owner,
          std::string_view uri = "ipfs://cid") {
  return node.call("orvo_mintNFT", arr({collection, std::move(id), std::string(uri), std::string(owner)}));
}

// Reads the owner's id list straight from contract storage: an absent key gives an empty list, and
// bytes that fail to decode give {99999}, a list no test expects.
std::vector<std::uint64_t> owner_list(ContractNode& node, const std::string& collection, std::string_view owner) {
  auto stored = node.storage(collection, storage::owner_tokens_key(owner));
  if (!stored) return {};
  return storage::decode_owner_list(*stored).value_or(std::vector<std::uint64_t>{99999});
}

// An absent or undecodable total reads as 99999, so it cannot pass for a real count.
std::uint64_t total_supply(ContractNode& node, const std::string& collection) {
  auto stored = node.storage(collection, storage::kTotalSupply);
  return stored ? storage::decode_u64_exact(*stored).value_or(99999) : 99999;
}

TEST(NftMethods, WholeLifecycleSurvivesRestart) {
  ContractNode node;
  // The name has blanks at both ends, JSON-escaped characters, non-ASCII text and an emoji, so
  // storage and listing must keep it byte for byte; a max supply of 2 lets the second mint reach
  // the cap.
  const std::string collection = deploy_collection(node, " Çats \"of\" \\ 🐈 ", 2);
  ASSERT_EQ(collection.size(), 42u);
  // The same address with its hex digits in capitals; the 0x prefix stays lower case.
  const std::string collection_upper = "0x" + [&] {
    std::string hex = collection.substr(2);
    for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
  }();

  // The collection's store as deployed: texts as sent, owner not normalised.
  EXPECT_EQ(node.storage_text(collection, "contract_type"), "ORV-721");
  EXPECT_EQ(node.storage_text(collection, "name"), " Çats \"of\" \\ 🐈 ");
  EXPECT_EQ(node.storage_text(collection, "owner"), kCreator);
  // max_supply is stored as encoded u64 bytes, not as text.
  EXPECT_EQ(node.storage(collection, "max_supply"), storage::encode_u64(2));
  EXPECT_EQ(total_supply(node, collection), 0u);

  // Mint: the collection may be written in any spelling; the owner text is kept as sent.
  Json r = mint(node, collection_upper, 5, kAliceUpper, "ipfs://a\"b\\c");
  // The answer echoes the collection spelling that was sent, not the stored one.
  EXPECT_EQ(r, j(R"({"collection":")" + collection_upper + R"(","owner":")" + kAliceUpper +
                 R"(","success":true,"token_id":5,"total_supply":1})"));
  // The NFT client's five-item form (metadata object) mints the same way.
  r = node.call("orvo_mintNFT", arr({collection, 18446744073709551615ULL, "u", kAlice, j(R"({"name":"x"})")}));
  EXPECT_EQ(r.value("total_supply", 0), 2);
  // The record is a JSON object with sorted keys; the URI's quote and backslash come back escaped.
  EXPECT_EQ(node.storage_text(collection, "nft_5"),
            R"({"owner":")" + std::string(kAliceUpper) + R"(","token_id":5,"token_uri":"ipfs://a\"b\\c"})");
  EXPECT_EQ(owner_list(node, collection, kAliceUpper), std::vector<std::uint64_t>{5});
  // Lists are keyed by the exact owner text, so the two spellings of Alice hold separate lists.
  EXPECT_EQ(owner_list(node, collection, kAlice), std::vector<std::uint64_t>{18446744073709551615ULL});

  // Two live tokens already fill a max supply of 2.
  EXPECT_EQ(error_of(mint(node, collection, 7, kBob)), "Max supply reached");

  // Transfer: only the exact owner text may give the token away.
  const Json transfer_cases[][2] = {
      {arr({collection, kBob, kAlice, 5}), "Not the token owner"},
      {arr({collection, kAlice, kBob, 5}), "Not the token owner"},  // owner differs in letter case
      {arr({collection, kAliceUpper, kBob, 6}), "NFT not found"},
  };
  // Each case gives the params, then the expected error.
  for (const auto& c : transfer_cases) EXPECT_EQ(error_of(node.call("orvo_transferNFT", c[0])), c[1].get<std::string>()) << c[0].dump();
  // Only the stored capital spelling passes the owner check.
  r = node.call("orvo_transferNFT", arr({collection, kAliceUpper, kBob, 5}));
  EXPECT_EQ(r, j(R"({"from":")" + std::string(kAliceUpper) + R"(","success":true,"to":")" + kBob +
                 R"(","token_id":5})"));
  EXPECT_EQ(node.storage_text(collection, "nft_5"),
            R"({"owner":")" + std::string(kBob) + R"(","token_id":5,"token_uri":"ipfs://a\"b\\c"})");
  // A transfer moves the id between the owners' lists and rewrites the record's owner; total
  // supply stays 2.
  EXPECT_EQ(owner_list(node, collection, kAliceUpper), std::vector<std::uint64_t>{});
  EXPECT_EQ(owner_list(node, collection, kBob), std::vector<std::uint64_t>{5});
  EXPECT_EQ(total_supply(node, collection), 2u);

  // Burn: by a non-owner refused; twice gives "NFT not found"; the key stays, emptied.
  EXPECT_EQ(error_of(node.call("orvo_burnNFT", arr({collection, 5, kAlice}))), "Not the token owner");
  r = node.call("orvo_burnNFT", arr({collection, 5, kBob}));
  EXPECT_EQ(r, j(R"({"collection":")" + collection + R"(","success":true,"token_id":5})"));
  EXPECT_EQ(error_of(node.call("orvo_burnNFT", arr({collection, 5, kBob}))), "NFT not found");
  EXPECT_EQ(error_of(node.call("orvo_transferNFT", arr({collection, kBob, kAlice, 5}))), "NFT not found");
  // Compared with an empty Bytes value, so the key must be present with zero length, not absent.
  EXPECT_EQ(node.storage(collection, "nft_5"), storage::Bytes{});
  EXPECT_EQ(owner_list(node, collection, kBob), std::vector<std::uint64_t>{});
  // The burn lowers total supply from 2 to 1.
  EXPECT_EQ(total_supply(node, collection), 1u);

  // A live id cannot be minted over; a burned one can be minted again.
  EXPECT_EQ(error_of(mint(node, collection, 18446744073709551615ULL, kBob)), "Token already exists");
  // Re-minting 5, with the default URI, brings the total back to 2, so id 8 reaches the cap again.
  EXPECT_EQ(mint(node, collection, 5, kBob).value("total_supply", 0), 2);
  EXPECT_EQ(error_of(mint(node, collection, 8, kBob)), "Max supply reached");

  // Listings.
  Json collections = node.call("orvo_getAllCollections", no_params());
  // Keys come out sorted; description is empty and storage_type is OrvoNative, though neither was
  // sent.
  EXPECT_EQ(collections, j(R"([{"address":")" + collection +
                           R"(","description":"","max_supply":2,"name":" Çats \"of\" \\ 🐈 ","owner":")" + kCreator +
                           R"(","storage_type":"OrvoNative","symbol":"SYM","total_supply":2}])"));
  Json bobs = node.call("orvo_getUserNFTs", arr({kBob}));
  ASSERT_EQ(bobs.size(), 1u) << bobs.dump();
  EXPECT_EQ(bobs[0]["collection_name"], " Çats \"of\" \\ 🐈 ");
  EXPECT_EQ(bobs[0]["image_data"], nullptr);
  EXPECT_EQ(bobs[0]["owner"], kBob);
  EXPECT_EQ(bobs[0]["token"]["token_id"], 5);
  // The URI of the re-mint, not that of the first mint.
  EXPECT_EQ(bobs[0]["token"]["token_uri"], "ipfs://cid");
  EXPECT_EQ(bobs[0]["token"]["collection_address"], collection);
  // Only the type is checked, since the mint time varies.
  EXPECT_TRUE(bobs[0]["token"]["minted_at"].is_number());
  EXPECT_EQ(node.call("orvo_getUserNFTs", arr({kAlice}))[0]["token"]["token_id"], 18446744073709551615ULL);
  // The owner text is not normalised: the upper-case spelling has nothing left.
  EXPECT_EQ(node.call("orvo_getUserNFTs", arr({kAliceUpper})), Json::array());

  // Every change above was persisted before it was answered.
  const orvochain_core::State before = node.chain()->lock()->state();
  node.restart();
  // Restart reloads from storage, so equal state shows that each change was written before it was
  // answered.
  EXPECT_TRUE(node.chain()->lock()->state() == before);
  EXPECT_EQ(node.call("orvo_getAllCollections", no_params()), collections);
  // Bob still owns token 5 after the restart.
  EXPECT_EQ(error_of(node.call("orvo_burnNFT", arr({collection, 5, kAlice}))), "Not the token owner");
}

TEST(NftMethods, RefusesBadParameters) {
  ContractNode node;
  const std::string c = deploy_collection(node, "C", 10);
  // The messages for params that form an array but have too few items or an item of the wrong
  // type.
  const std::string mint_missing = "Missing required parameters (collection, token_id, token_uri, owner)";
  const std::string transfer_missing = "Missing required parameters (collection, from, to, token_id)";
  const std::string burn_missing = "Missing required parameters (collection, token_id, owner)";
  struct Case {
    const char* method;
    Json params;
    std::string error;
  };
  // Params that are not an array give Invalid parameters. An id must be a non-negative integer
  // that fits in 64 bits, so strings, -1, 1.5 and 18446744073709551616 (one past the 64-bit range)
  // get the missing message. In the non-ASCII case, c.substr(4) drops 0x and two hex digits, and é
  // takes two UTF-8 bytes, so the length stays 42 but the text is not hex.
  const Case cases[] = {
      {"orvo_mintNFT", no_params(), "Invalid parameters"},
      {"orvo_mintNFT", j(R"({"collection":"x"})"), "Invalid parameters"},
      {"orvo_mintNFT", arr({c, 1, "u"}), mint_missing},
      {"orvo_mintNFT", arr({c, "1", "u", kAlice}), mint_missing},
      {"orvo_mintNFT", arr({c, -1, "u", kAlice}), mint_missing},
      {"orvo_mintNFT", arr({c, 1.5, "u", kAlice}), mint_missing},
      {"orvo_mintNFT", arr({c, j("18446744073709551616"), "u", kAlice}), mint_missing},
      {"orvo_mintNFT", arr({c, 1, nullptr, kAlice}), mint_missing},
      {"orvo_mintNFT", arr({c, 1, "u", 5}), mint_missing},
      {"orvo_mintNFT", arr({c, 1, "u", "0x123"}), "Invalid address format"},
      {"orvo_mintNFT", arr({c, 1, "u", "0xgggggggggggggggggggggggggggggggggggggggg"}), "Invalid address format"},
      {"orvo_mintNFT", arr({"0xé" + c.substr(4), 1, "u", kAlice}), "Invalid address format"},
      {"orvo_mintNFT", arr({kAlice, 1, "u", kAlice}), "Collection contract not found"},
      // The genesis account exists but is no contract.
      {"orvo_mintNFT", arr({"0x0000000000000000000000000000000000000000", 1, "u", kAlice}),
       "Collection contract not found"},
      {"orvo_transferNFT", j("7"), "Invalid parameters"},
      {"orvo_transferNFT", arr({c, kAlice, kBob}), transfer_missing},
      {"orvo_transferNFT", arr({c, kAlice, kBob, "1"}), transfer_missing},
      {"orvo_transferNFT", arr({c, kAlice, "bob", 1}), "Invalid address format"},
      {"orvo_transferNFT", arr({c, kAlice, kBob, 1}), "NFT not found"},
      {"orvo_burnNFT", j("{}"), "Invalid parameters"},
      {"orvo_burnNFT", arr({c, 1}), burn_missing},
      {"orvo_burnNFT", arr({c, 1, ""}), "Invalid address format"},
      {"orvo_burnNFT", arr({c, 0, kAlice}), "NFT not found"},
      {"orvo_getUserNFTs", j("{}"), "Invalid parameters"},
      {"orvo_getUserNFTs", arr({}), "Missing user address"},
      {"orvo_getUserNFTs", arr({5}), "Missing user address"},
  };
  // The state before any call; every refusal must leave it untouched.
  const orvochain_core::State before = node.chain()->lock()->state();
  for (const auto& t : cases) {
    SCOPED_TRACE(std::string(t.method) + " " + (t.params.is_discarded() ? "<none>" : t.params.dump()));
    // Every refusal has the same failure-value shape, with only the message varying.
    EXPECT_EQ(node.call(t.method, t.params), failure_value_json(t.error));
  }
  EXPECT_TRUE(node.chain()->lock()->state() == before);
}

TEST(NftMethods, MalformedStoredValuesNeverBreakReaders) {
  ContractNode node;
  const std::string c = deploy_collection(node, "C", 10);
  // Token 1 is minted to Alice with the default URI.
  ASSERT_TRUE(mint(node, c, 1, kAlice).value("success", false));
  {
    // Writes bad values straight into the collection's storage while holding the chain lock; the
    // block ends, releasing the lock, before any call.
    auto chain = node.chain()->lock();
    auto& state = chain->state();
    state.set_storage(c, "owner_tokens_" + std::string(kBob), storage::text_bytes("[1,\"x\"]"));
    state.set_storage(c, "nft_2", storage::text_bytes("{not json"));
    state.set_storage(c, "nft_3", storage::text_bytes("[1,2]"));
    // Sixteen zero bytes, the wrong width for an encoded u64.
    state.set_storage(c, "total_supply", storage::Bytes(16, 0));
    // Text digits instead of encoded u64 bytes.
    state.set_storage(c, "max_supply", storage::text_bytes("100"));
    // Bytes that are not valid UTF-8.
    state.set_storage(c, "name", storage::Bytes{0xff, 0xfe});
  }
  // An unreadable record is "not found"; a list that is not a list of ids reads as empty.
  EXPECT_EQ(error_of(node.call("orvo_transferNFT", arr({c, kBob, kAlice, 2}))), "NFT not found");
  // nft_3 is JSON but not an object, so it has no owner that could match Bob.
  EXPECT_EQ(error_of(node.call("orvo_burnNFT", arr({c, 3, kBob}))), "Not the token owner");
  // Bob's list holds a string beside an id, so the whole list reads as empty.
  EXPECT_EQ(node.call("orvo_getUserNFTs", arr({kBob})), Json::array());
  // A max_supply of the wrong width refuses every mint; the listing shows 10000.
  EXPECT_EQ(error_of(mint(node, c, 4, kBob)), "Max supply reached");
  Json listed = node.call("orvo_getAllCollections", no_params());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["max_supply"], 10000);
  // The stored total is also the wrong width and lists as 0.
  EXPECT_EQ(listed[0]["total_supply"], 0);
  // The undecodable name falls back to Unknown.
  EXPECT_EQ(listed[0]["name"], "Unknown");
  // A record that is JSON but no object is listed with an empty URI.
  {
    auto chain = node.chain()->lock();
    // Ids in reverse order; the listing follows this order.
    chain->state().set_storage(c, "owner_tokens_" + std::string(kBob), storage::text_bytes("[3,2,1]"));
  }
  Json bobs = node.call("orvo_getUserNFTs", arr({kBob}));
  ASSERT_EQ(bobs.size(), 2u) << bobs.dump();  // id 2 is skipped: not JSON
  EXPECT_EQ(bobs[0]["token"]["token_id"], 3);
  EXPECT_EQ(bobs[0]["token"]["token_uri"], "");
  // Id 1 is Alice's token, listed here because Bob's stored list names it.
  EXPECT_EQ(bobs[1]["token"]["token_uri"], "ipfs://cid");
  // A bad owner list is replaced by the one the method computes.
  {
    auto chain = node.chain()->lock();
    // Restores a readable max supply of 10 so that the next mint can succeed.
    chain->state().set_storage(c, "max_supply", storage::encode_u64(10));
    chain->state().set_storage(c, "owner_tokens_" + std::string(kBob), storage::text_bytes("oops"));
  }
  // Minting 9 to Bob rewrites his unreadable list.
  EXPECT_TRUE(mint(node, c, 9, kBob).value("success", false));
  EXPECT_EQ(owner_list(node, c, kBob), std::vector<std::uint64_t>{9});
  EXPECT_EQ(total_supply(node, c), 1u);  // 16 stored bytes counted as 0
}

}  // namespace
