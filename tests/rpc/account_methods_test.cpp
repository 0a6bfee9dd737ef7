/*
 * Tests the account queries (balance, transaction count, transaction listings and confirmation)
 * against a small in-memory chain, reading each answer back as JSON through call_result. Every
 * test gets a fresh fixture: a chain holding only its genesis block, one funded signer and one
 * bare recipient address. A test changes the chain only inside a braced block that holds
 * chain_.lock(), so the guard is gone before result() reads the chain again through
 * chain_.shared(). The expected results are compared as whole JSON values, so a missing or extra
 * field fails the test as surely as a wrong one.
 */
#include "rpc/account_methods.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/chain.hpp"
#include "rpc_test_support.hpp"
#include "support/chain_blocks.hpp"

namespace {

using namespace orvo_rpc_test;
using orvochain_core::Json;
using orvochain_core::u128;

// Fixture that is rebuilt for every TEST_F, so no test sees blocks or accounts that another one
// added.
class AccountQueries : public ::testing::Test {
 protected:
  // Runs one method against the shared chain and returns only its result member; with no params
  // given, the request carries no params at all.
  Json result(std::string_view method, const Json& params = no_params()) {
    return call_result(chain_.shared(), method, params);
  }
  TestChain chain_;
  // Alice keeps her keys because she signs transfers; she gets funds only by mining a block first.
  const orvo_test::TestAccount alice_ = orvo_test::TestAccount::generate();
  // Bob is only ever a recipient, so only his address is kept.
  const std::string bob_ = orvo_test::TestAccount::generate().address;
};

// Each of the three methods must answer null, not an error object, to every shape that lacks a
// string as its first item: an empty list, an object, a number, a bool, null, a nested list and an
// object element, and also to a request with no params.
TEST_F(AccountQueries, RefuseMalformedParamsWithNull) {
  for (const char* method : {"orvo_getBalance", "orvo_getTransactionCount", "orvo_getTransactionConfirmation"}) {
    for (const char* params : {"[]", "{}", "[1]", "[true]", "[null]", "[[\"0x\"]]", "[{}]"}) {
      SCOPED_TRACE(std::string(method) + " " + params);
      EXPECT_TRUE(result(method, parse(params)).is_null());
    }
    EXPECT_TRUE(result(method, no_params()).is_null());
  }
}

// An address the chain has never seen still gets a full answer: balance "0", not a contract, and a
// count of 0.
TEST_F(AccountQueries, BalanceAndCount) {
  EXPECT_EQ(result("orvo_getBalance", Json::array({bob_})), parse(R"({"balance":"0","is_contract":false})"));
  EXPECT_EQ(result("orvo_getTransactionCount", Json::array({bob_})), parse(R"({"transaction_count":0})"));
  // The genesis account's 10^27 units come out exactly as text; a second element is ignored.
  EXPECT_EQ(result("orvo_getBalance", parse(R"(["0x0000000000000000000000000000000000000000", 5])")),
            parse(R"({"balance":"1000000000000000000000000000","is_contract":false})"));

  {
    // The guard keeps the chain locked for both the mining and the block that spends from it, and
    // is dropped at the closing brace.
    auto chain = chain_.lock();
    // The mined block credits Alice as miner, which gives her something to send; without it the
    // transfer block below would not be accepted.
    orvo_test::mine_empty_blocks(*chain, alice_.address, 1);
    // A transfer of 7 units with nonce 0, her first, so her count becomes 1 and Bob's balance "7".
    ASSERT_TRUE(chain->add_block(orvo_test::make_next_block(
        *chain, {orvo_test::signed_transfer(alice_, bob_, 7, 0)}, alice_.address)));
  }
  EXPECT_EQ(result("orvo_getTransactionCount", Json::array({alice_.address})), parse(R"({"transaction_count":1})"));
  EXPECT_EQ(result("orvo_getBalance", Json::array({bob_}))["balance"], "7");
}

// Whether an account is a contract is looked up after the address text is normalised, but the
// balance is read under the text exactly as sent; an upper-case or unprefixed spelling therefore
// reports is_contract true with a balance of "0".
TEST_F(AccountQueries, ContractTestNormalisesButBalanceDoesNot) {
  const std::string contract = "0x00000000000000000000000000000000000000c1";
  {
    auto chain = chain_.lock();
    orvochain_core::Account account;
    // 2^64 is one more than the largest 64-bit value, so the exact text 18446744073709551616 shows
    // the balance is not squeezed through 64 bits.
    account.balance = (u128{1} << 64);  // 2^64: twenty digits as text
    // Setting a code hash is what makes is_contract come back true for this account; the genesis
    // account above has none and reports false.
    account.code_hash = std::string(64, 'a');
    chain->state().set_account(contract, account);
  }
  EXPECT_EQ(result("orvo_getBalance", Json::array({contract})),
            parse(R"({"balance":"18446744073709551616","is_contract":true})"));
  EXPECT_EQ(result("orvo_getBalance", Json::array({"0x00000000000000000000000000000000000000C1"})),
            parse(R"({"balance":"0","is_contract":true})"));
  EXPECT_EQ(result("orvo_getBalance", Json::array({"00000000000000000000000000000000000000c1"})),
            parse(R"({"balance":"0","is_contract":true})"));
}

// Covers both listings and the confirmation query for two transfers mined in one block.
TEST_F(AccountQueries, TransactionListingsAndConfirmation) {
  EXPECT_EQ(result("orvo_getConfirmedTransactions"), parse(R"({"transactions":[]})"));
  // Both are copied out of the locked scope so that their ids, amounts and nonces can be matched
  // after the guard is gone.
  orvochain_core::Transaction first, second;
  {
    auto chain = chain_.lock();
    orvo_test::mine_empty_blocks(*chain, alice_.address, 1);
    first = orvo_test::signed_transfer(alice_, bob_, 5, 0);
    // Nonce 1 follows nonce 0 from the same sender in the same block; 3 whole ORVO is large enough
    // to need more confirmations than the 5-unit transfer.
    second = orvo_test::signed_transfer(alice_, bob_, u128{3} * orvochain_core::kUnitsPerOrvo, 1);
    // Genesis is height 0 and the mined block height 1, so this block sits at height 2.
    ASSERT_TRUE(chain->add_block(orvo_test::make_next_block(*chain, {first, second}, alice_.address)));
  }
  // Once both transfers are in a block, nothing is pending; the bare number 5 as params is
  // accepted and changes nothing.
  EXPECT_EQ(result("orvo_getPendingTransactions", parse("5")), parse(R"({"transactions":[]})"));

  // An empty object as params lists the same transactions as no params.
  Json confirmed = result("orvo_getConfirmedTransactions", parse("{}"));
  ASSERT_EQ(confirmed["transactions"].size(), 2u);
  for (const Json& entry : confirmed["transactions"]) {
    // The listing order is not checked, so each entry is matched to its transaction by id.
    const auto& tx = entry["id"] == first.id ? first : second;
    EXPECT_EQ(entry["amount"], orvochain_core::to_decimal(tx.amount));
    EXPECT_EQ(entry["confirmed_at_height"], 2);
    EXPECT_EQ(entry["fee"], "0");
    EXPECT_EQ(entry["from"], alice_.address);
    EXPECT_EQ(entry["to"], bob_);
    EXPECT_EQ(entry["nonce"], tx.nonce);
    EXPECT_EQ(entry["timestamp"], tx.timestamp.to_rfc3339_numeric_offset());
    // The listing writes the UTC offset as +00:00, never Z.
    EXPECT_TRUE(entry["timestamp"].get<std::string>().ends_with("+00:00"));
    // Exactly eight keys: amount, confirmed_at_height, fee, from, to, nonce, timestamp and id.
    EXPECT_EQ(entry.size(), 8u);
  }

  // Chain of 3 blocks, transaction at height 2: one confirmation; 3 ORVO needs 3.
  EXPECT_EQ(result("orvo_getTransactionConfirmation", Json::array({second.id})),
            parse(R"({"block_hash":null,"block_height":2,"confirmations":1,"is_final":false,)"
                  R"("required_confirmations":3,"status":"Confirmed"})"));
  // The 5-unit transfer needs only one confirmation, which the chain already gives it.
  EXPECT_EQ(result("orvo_getTransactionConfirmation", Json::array({first.id}))["required_confirmations"], 1);
  // An id is looked up only as sent, so a 0x prefix in front of a known id finds nothing and gives
  // null.
  EXPECT_TRUE(result("orvo_getTransactionConfirmation", Json::array({"0x" + first.id})).is_null());
  // A well-formed id that no transaction has also gives null, not an error.
  EXPECT_TRUE(result("orvo_getTransactionConfirmation", Json::array({std::string(64, 'f')})).is_null());
}

// A transaction without a recipient is still listed, with "to" as an empty string.
TEST_F(AccountQueries, ListedTransactionWithoutRecipient) {
  orvochain_core::Transaction stake;
  {
    auto chain = chain_.lock();
    orvo_test::mine_empty_blocks(*chain, alice_.address, 1);
    // Built as a zero-amount transfer with nonce 0 and then turned into a stake, so only type,
    // recipient and time differ from a plain transfer.
    stake = orvochain_core::Transaction::new_transfer(orvochain_crypto::Address::from(alice_.address),
                                                      orvochain_crypto::Address::from(bob_), 0, 0);
    stake.tx_type = orvochain_core::TransactionType::Stake;
    stake.to.reset();
    // 123'456'700 nanoseconds makes the listing write all nine fraction digits, trailing zero
    // included.
    stake.timestamp = *orvochain_core::UtcTime::from_civil(2026, 1, 2, 3, 4, 5, 123'456'700);
    // The fields changed above are covered by the id, so the hash is taken again only after them
    // and signed after that; signing first would sign the old id.
    stake.id = stake.calculate_hash();
    ASSERT_TRUE(stake.sign(alice_.keys));
    auto added = chain->add_block(orvo_test::make_next_block(*chain, {stake}, alice_.address));
    // On failure the block error's message is printed, which shows why the stake was refused.
    ASSERT_TRUE(added) << added.error().message();
  }
  Json listed = result("orvo_getConfirmedTransactions")["transactions"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["to"], "");
  EXPECT_EQ(listed[0]["timestamp"], "2026-01-02T03:04:05.123456700+00:00");
  // Other types need 12 confirmations.
  EXPECT_EQ(result("orvo_getTransactionConfirmation", Json::array({stake.id}))["required_confirmations"], 12);
}

}  // namespace
