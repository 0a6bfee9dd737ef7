/*
 * Checks the read-only contract query methods against a TestChain. SetUp seeds two contract
 * accounts and one plain account, and each test sends params through call_result and compares the
 * whole result JSON. The result is either the method's answer or a failure value {"error": text}.
 * The case tables show which refusal text belongs to which kind of bad params, since the wording
 * differs from method to method. They also show when a stored value wins over a derived or default
 * one, and when the text is echoed back exactly as sent. expected_owner is also called directly,
 * bypassing the RPC layer.
 */
#include "rpc/contract_query_methods.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/chain.hpp"
#include "rpc_test_support.hpp"

namespace {

using namespace orvo_rpc_test;
using orvochain_core::Json;
using orvochain_fullnode_wallet::rpc::expected_owner;

// First byte 0xab, so the owner rule gives 0xac followed by the same remaining bytes.
constexpr const char* kToken = "0xab000000000000000000000000000000000000c1";
// First byte 0xff, so adding one wraps the rule's owner round to 0x00.
constexpr const char* kCollection = "0xff000000000000000000000000000000000000c2";
// Has a balance and a nonce but no code hash, so every method treats it as a non-contract.
constexpr const char* kPlain = "0x00000000000000000000000000000000000000d3";
// The tests expect this code text for both contracts, although SetUp stores only a code hash of 64
// 'c's. So the reply does not depend on the stored code hash.
constexpr const char* kCode = "0x608060405234801561001057600080fd5b50";
// The expected-owner rule's answers for the two contracts: the first byte plus one, modulo 256.
constexpr const char* kTokenRuleOwner = "0xac000000000000000000000000000000000000c1";
constexpr const char* kCollectionRuleOwner = "0x00000000000000000000000000000000000000c2";

// Copies the characters one-for-one into a byte vector, with no terminator.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Each test gets a fresh chain, so storage changed by one test never reaches another.
class ContractQueries : public ::testing::Test {
 protected:
  // Both contracts share one Account value. Only the contract_type storage entry tells the ORV-20
  // token from the ORV-721 collection. The collection's owner is stored in mixed case, so the
  // tests can see it returned unchanged.
  void SetUp() override {
    // The lock is held for the whole of SetUp and released when `chain` leaves scope, before any
    // test body runs.
    auto chain = chain_.lock();
    auto& state = chain->state();
    orvochain_core::Account contract;
    contract.code_hash = std::string(64, 'c');
    contract.storage_root = "";
    state.set_account(kToken, contract);
    state.set_storage(kToken, "contract_type", bytes("ORV-20"));
    state.set_account(kCollection, contract);
    state.set_storage(kCollection, "contract_type", bytes("ORV-721"));
    state.set_storage(kCollection, "owner", bytes("0xCreatorAsSent"));
    orvochain_core::Account plain;
    plain.balance = 9;
    plain.nonce = 4;
    state.set_account(kPlain, plain);
  }
  // With the default no_params() the request carries no `params` key at all, which differs from
  // sending an empty array.
  Json result(std::string_view method, const Json& params = no_params()) {
    return call_result(chain_.shared(), method, params);
  }
  // Overwrites one storage value after SetUp, so the tests can feed bytes that are not UTF-8 and
  // check the fallbacks.
  void set_storage(const char* contract, std::string_view key, std::vector<std::uint8_t> value) {
    chain_.lock()->state().set_storage(contract, key, std::move(value));
  }
  TestChain chain_;
};

// The rule adds one to the first byte, modulo 256, and copies the other nineteen bytes. Capitals
// in the input still give a lower-case answer.
TEST_F(ContractQueries, ExpectedOwnerChangesOnlyTheFirstByte) {
  struct Case {
    const char* name;
    const char* contract;
    const char* owner;
  };
  const Case cases[] = {
      {"token", kToken, kTokenRuleOwner},
      {"0xff wraps around to 0x00", kCollection, kCollectionRuleOwner},
      {"capitals give lower case", "0xAB000000000000000000000000000000000000C1", kTokenRuleOwner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // from_hex accepts capital digits, so the third case reaches expected_owner with the same
    // address as the first.
    auto contract = orvochain_crypto::Address::from_hex(c.contract);
    ASSERT_TRUE(contract);
    EXPECT_EQ(expected_owner(*contract), c.owner);
  }
}

// Params that are absent or not an array give "Invalid params". An array whose first item is
// missing or not a string gives "Invalid address parameter". A string that is not an address is
// not an error: it answers is_contract false.
TEST_F(ContractQueries, IsContractAddress) {
  struct Case {
    const char* name;
    Json params;
    Json want;
  };
  const Case cases[] = {
      {"no params", no_params(), parse(R"({"error":"Invalid params"})")},
      {"object", parse("{}"), parse(R"({"error":"Invalid params"})")},
      {"empty", parse("[]"), parse(R"({"error":"Invalid address parameter"})")},
      {"number", parse("[1]"), parse(R"({"error":"Invalid address parameter"})")},
      {"not an address", parse(R"(["hello"])"), parse(R"({"is_contract":false})")},
      {"plain account", Json::array({kPlain}), parse(R"({"is_contract":false})")},
      {"contract", Json::array({kToken}), parse(R"({"is_contract":true})")},
      {"contract in capitals", parse(R"(["0xAB000000000000000000000000000000000000C1"])"), parse(R"({"is_contract":true})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(result("orvo_isContractAddress", c.params), c.want);
  }
}

// For a contract with no stored owner, the owner comes from the expected-owner rule. The
// collection's stored owner is returned as stored.
TEST_F(ContractQueries, ContractCode) {
  const std::string token_owner = kTokenRuleOwner;
  struct Case {
    const char* name;
    Json params;
    Json want;
  };
  // "39 digits" keeps 41 characters, which is "0x" plus 39 hex digits. A capital "0X" is refused,
  // yet capitals without any prefix are accepted and give the same answer as kToken.
  const Case cases[] = {
      {"no params", no_params(), parse(R"({"error":"Invalid parameters"})")},
      {"empty", parse("[]"), parse(R"({"error":"Missing address parameter"})")},
      {"39 digits", Json::array({std::string(kToken).substr(0, 41)}), parse(R"({"error":"Invalid address format"})")},
      {"upper-case 0X prefix", parse(R"(["0XAB000000000000000000000000000000000000C1"])"),
       parse(R"({"error":"Invalid address format"})")},
      {"plain account", Json::array({kPlain}), parse(R"({"code":"0x","is_contract":false})")},
      {"token contract", Json::array({kToken}),
       Json{{"code", kCode}, {"deployed_at", "Recently"}, {"is_contract", true}, {"owner", token_owner}, {"type", "ORV-20"}}},
      {"token in capitals without 0x", parse(R"(["AB000000000000000000000000000000000000C1"])"),
       Json{{"code", kCode}, {"deployed_at", "Recently"}, {"is_contract", true}, {"owner", token_owner}, {"type", "ORV-20"}}},
      {"collection with stored owner", Json::array({kCollection}),
       Json{{"code", kCode}, {"deployed_at", "Recently"}, {"is_contract", true}, {"owner", "0xCreatorAsSent"},
            {"type", "ORV-721"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(result("orvo_getContractCode", c.params), c.want);
  }
  // Stored bytes that are not UTF-8 fall back to the defaults.
  set_storage(kCollection, "owner", {0xff, 0xfe});
  // A lone lead byte is not UTF-8 either, so the type falls back to ORV-20 even for this ORV-721
  // collection.
  set_storage(kCollection, "contract_type", {0xc3});
  Json r = result("orvo_getContractCode", Json::array({kCollection}));
  EXPECT_EQ(r["owner"], kCollectionRuleOwner);
  EXPECT_EQ(r["type"], "ORV-20");
}

TEST_F(ContractQueries, ContractInfo) {
  // Bad params give a null result here rather than a failure value, unlike the other methods.
  for (const char* bad : {"[]", "{}", "[7]"}) EXPECT_TRUE(result("orvo_getContractInfo", parse(bad)).is_null()) << bad;
  // Text that is not an address is still answered, with Wallet defaults and the text echoed back.
  EXPECT_EQ(result("orvo_getContractInfo", parse(R"(["not-an-address"])")),
            parse(R"({"address":"not-an-address","balance":"0","contract_type":"Wallet","deployed_at":null,)"
                  R"("is_contract":false,"transaction_count":0})"));
  // The plain account is read under the normalised form of a capitalised text, which is echoed as sent.
  EXPECT_EQ(result("orvo_getContractInfo", parse(R"(["0x00000000000000000000000000000000000000D3"])")),
            parse(R"({"address":"0x00000000000000000000000000000000000000D3","balance":"9","contract_type":"Wallet",)"
                  R"("deployed_at":null,"is_contract":false,"transaction_count":4})"));
  EXPECT_EQ(result("orvo_getContractInfo", Json::array({kCollection})),
            Json({{"address", kCollection}, {"balance", "0"}, {"contract_type", "ORV-721"}, {"deployed_at", "Recently"},
                  {"is_contract", true}, {"transaction_count", 0}}));
  // A fresh account with a code-hash text but no contract_type entry shows the default type.
  chain_.lock()->state().set_account("0x1100000000000000000000000000000000000000",
                                     orvochain_core::Account{0, 0, std::string("h"), std::nullopt});
  EXPECT_EQ(result("orvo_getContractInfo", Json::array({"0x1100000000000000000000000000000000000000"}))["contract_type"],
            "ORV-20");
}

// The list is keyed by address, so its order does not matter. The params [1] are accepted like the
// no-params call further down.
TEST_F(ContractQueries, DeployedContracts) {
  auto listed = [&] {
    std::map<std::string, Json> by_address;
    const Json all = result("orvo_getDeployedContracts", parse("[1]"));
    for (const Json& c : all["contracts"]) {
      by_address[c["address"].get<std::string>()] = c;
    }
    return by_address;
  };
  // Only accounts seeded as contracts are listed, so kPlain is absent and the count is two.
  auto contracts = listed();
  ASSERT_EQ(contracts.size(), 2u);
  EXPECT_EQ(contracts[kToken], Json({{"address", kToken}, {"deployed_at", "Recently"}, {"name", "Custom Contract"},
                                      {"type", "ORV-20"}}));
  EXPECT_EQ(contracts[kCollection]["name"], "NFT Collection");
  EXPECT_EQ(contracts[kCollection]["type"], "ORV-721");

  // A stored name is returned untrimmed, spaces included.
  set_storage(kCollection, "name", bytes("  Spaced Name "));
  EXPECT_EQ(listed()[kCollection]["name"], "  Spaced Name ");
  // A name that is not UTF-8 falls back to "Custom Contract", not to the collection's "NFT
  // Collection".
  set_storage(kCollection, "name", {0x80});
  EXPECT_EQ(listed()[kCollection]["name"], "Custom Contract");
}

// With no accounts seeded, the list is empty rather than a failure value.
TEST(ContractQueriesEmpty, NoContracts) {
  TestChain chain;
  EXPECT_EQ(call_result(chain.shared(), "orvo_getDeployedContracts", no_params()), parse(R"({"contracts":[]})"));
}

// The claimant is compared with the rule's owner, never with the stored owner, and case is ignored
// throughout, prefix included. A claimant without "0x" never matches. A plain account and a
// non-address get the same refusal. The reply echoes the claimant as sent and gives expected_owner
// in lower case.
TEST_F(ContractQueries, VerifyOwnership) {
  const std::string expected = kCollectionRuleOwner;
  std::string upper = expected;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));  // "0X..." too
  struct Case {
    const char* name;
    Json params;
    Json want;
  };
  const Case cases[] = {
      {"no params", no_params(), parse(R"({"error":"Invalid parameters"})")},
      {"one element", Json::array({kCollection}), parse(R"({"error":"Missing required parameters"})")},
      {"claimant not text", Json::array({kCollection, 5}), parse(R"({"error":"Missing required parameters"})")},
      {"plain account", Json::array({kPlain, expected}), parse(R"({"error":"Address is not a contract"})")},
      {"not an address", Json::array({"zz", expected}), parse(R"({"error":"Address is not a contract"})")},
      {"rule's owner in capitals", Json::array({kCollection, upper}),
       Json({{"claimant_address", upper}, {"contract_address", kCollection}, {"expected_owner", expected},
             {"is_owner", true}})},
      {"stored owner plays no part", Json::array({kCollection, "0xCreatorAsSent"}),
       Json({{"claimant_address", "0xCreatorAsSent"}, {"contract_address", kCollection}, {"expected_owner", expected},
             {"is_owner", false}})},
      {"without 0x never matches", Json::array({kCollection, expected.substr(2)}),
       Json({{"claimant_address", expected.substr(2)}, {"contract_address", kCollection}, {"expected_owner", expected},
             {"is_owner", false}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(result("orvo_verifyContractOwnership", c.params), c.want);
  }
}

}  // namespace
