/*
 * Tests the chain-wide queries (chain info, height, recent blocks, one block by height, and
 * balances as bare numbers) against a small chain mined or built inside each test. Most checks go
 * through result(), which keeps only the result member; raw() sends a whole request text and
 * compares the whole reply text, which also pins the id echo, the jsonrpc member and the key
 * order. Blocks added by hand are built on the latest header, given a timestamp, then solved
 * before add_block, since the timestamp is part of what is solved. A block read back by height is
 * also parsed with the same block_from_json a syncing peer uses.
 */
#include "rpc/chain_methods.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/chain.hpp"
#include "core/json_form.hpp"
#include "core/time.hpp"
#include "rpc_test_support.hpp"
#include "support/chain_blocks.hpp"

namespace {

using namespace orvo_rpc_test;
using orvochain_core::Json;
using orvochain_fullnode_wallet::rpc::process_rpc_request;

// Fixture rebuilt for every TEST_F, starting from a chain that holds only its genesis block.
class ChainQueries : public ::testing::Test {
 protected:
  Json result(std::string_view method, const Json& params = no_params()) {
    return call_result(chain_.shared(), method, params);
  }
  // Returns the reply exactly as it would go on the wire, so text-level details are compared and
  // not just JSON values.
  std::string raw(std::string_view request) { return process_rpc_request(request, chain_.shared()); }
  TestChain chain_;
  // Only an address is needed, because blocks are mined to it and never signed by it.
  const std::string miner_ = orvo_test::TestAccount::generate().address;
};

// A chain with only the genesis block has height 0 but one block in all, and that block holds no
// transactions.
TEST_F(ChainQueries, GenesisOnlyChain) {
  EXPECT_EQ(raw(R"({"id":1,"method":"orvo_getBlockchainInfo","params":[]})"),
            R"({"id":1,"jsonrpc":"2.0","result":{"difficulty":1,"height":0,"total_blocks":1}})");
  EXPECT_EQ(result("chain_getHeight"), Json(0));
  Json blocks = result("chain_getBlocks");
  ASSERT_TRUE(blocks.is_array());
  ASSERT_EQ(blocks.size(), 1u);
  // A copy is taken, so the temporary guard from lock() is released at the end of the statement.
  const auto genesis = chain_.lock()->blocks().front();
  EXPECT_EQ(blocks[0]["height"], 0);
  EXPECT_EQ(blocks[0]["hash"], genesis.header.hash);
  // The short block listing gives the time as whole Unix seconds, not text.
  EXPECT_EQ(blocks[0]["timestamp"], genesis.header.timestamp.unix_seconds());
  EXPECT_EQ(blocks[0]["transactions"], 0);
}

// chain_getBlocks returns at most the ten newest blocks, newest first, whatever number is passed.
TEST_F(ChainQueries, RecentBlocksAreTheNewestTenDescending) {
  // After 24 mined blocks plus genesis the height is 24 and there are 25 blocks.
  orvo_test::mine_empty_blocks(*chain_.lock(), miner_, 24);
  EXPECT_EQ(result("orvo_getBlockchainInfo"), parse(R"({"difficulty":1,"height":24,"total_blocks":25})"));
  EXPECT_EQ(result("chain_getHeight"), Json(24));
  // Asking for 99 still yields ten: blocks[0] is height 24 and blocks[9] is height 15.
  Json blocks = result("chain_getBlocks", parse("[99]"));
  ASSERT_EQ(blocks.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(blocks[i]["height"], 24 - i);
    // Each short entry holds just height, hash, timestamp and transaction count.
    EXPECT_EQ(blocks[i].size(), 4u);
  }
}

// The by-height query returns the full block and a flat summary beside it, with two ways of
// writing its time.
TEST_F(ChainQueries, BlockByNumberGivesTheBlockAndItsSummary) {
  {
    auto chain = chain_.lock();
    // Built on the current tip with no transactions, so it will be block 1.
    auto block = orvo_test::build_next_block(chain->latest_block().header, {}, miner_);
    // 12.5 seconds past the minute: the summary shows milliseconds.
    block.header.timestamp = *orvochain_core::UtcTime::from_civil(2026, 3, 4, 5, 6, 12, 500'000'000);
    // Solving comes after the timestamp change; solving first would leave the stored proof for
    // another header.
    orvo_test::solve(block);
    ASSERT_TRUE(chain->add_block(block));
  }
  Json r = result("orvo_getBlockByNumber", parse("[1]"));
  ASSERT_TRUE(r.is_object()) << r.dump();
  const Json& header = r["block"]["header"];
  const Json& summary = r["summary"];
  // The header keeps Z with milliseconds, while the summary writes +00:00 for the same instant.
  EXPECT_EQ(header["timestamp"], "2026-03-04T05:06:12.500Z");
  EXPECT_EQ(summary["timestamp"], "2026-03-04T05:06:12.500+00:00");
  EXPECT_EQ(summary["height"], header["height"]);
  EXPECT_EQ(summary["hash"], header["hash"]);
  EXPECT_EQ(summary["miner"], miner_);
  EXPECT_EQ(summary["previous_hash"], header["previous_hash"]);
  EXPECT_EQ(summary["merkle_root"], header["merkle_root"]);
  EXPECT_EQ(summary["nonce"], header["nonce"]);
  EXPECT_EQ(summary["difficulty"], 1);
  EXPECT_EQ(summary["gas_used"], 0);
  // The summary gives the count of transactions, not the list, and must agree with the block's
  // list.
  EXPECT_EQ(summary["transactions"], r["block"]["transactions"].size());
  // Ten keys: height, hash, timestamp, miner, previous_hash, merkle_root, nonce, difficulty,
  // gas_used and transactions.
  EXPECT_EQ(summary.size(), 10u);
  // The block comes back exactly as a peer's pull-sync reads it.
  auto read_back = orvochain_core::block_from_json(r["block"]);
  ASSERT_TRUE(read_back.has_value());
  // The parsed block must equal the stored one field for field, so the JSON form loses nothing a
  // peer needs.
  EXPECT_EQ(*read_back, *chain_.lock()->get_block(1));
}

// Only a list whose first item is a height below the block count gives a block; anything else is
// either read as height 0 or answered with null.
TEST_F(ChainQueries, BlockByNumberParameterForms) {
  // Every case below that should give a block is compared against this genesis answer.
  const Json genesis = result("orvo_getBlockByNumber", parse("[0]"));
  ASSERT_TRUE(genesis.is_object());
  EXPECT_EQ(genesis["summary"]["height"], 0);
  // A whole-second time shows no fraction in the summary.
  struct Case {
    const char* name;
    Json params;
    // True when the answer must equal the genesis result, false when it must be null.
    bool genesis;
  };
  // With only genesis on the chain, a missing list or a height of 1 or more gives null, even 2^64
  // - 1; a first item that does not read as an unsigned 64-bit integer (text, negative, 2.0, null
  // or 2^64) falls back to height 0, and items after the first are ignored.
  const Case cases[] = {
      {"no params", no_params(), false},
      {"params object", parse(R"({"height":0})"), false},
      {"empty list", parse("[]"), false},
      {"height equal to the block count", parse("[1]"), false},
      {"height far beyond", parse("[18446744073709551615]"), false},
      {"height as text", parse(R"(["1"])"), true},
      {"negative height", parse("[-1]"), true},
      {"fractional height", parse("[2.0]"), true},
      {"null", parse("[null]"), true},
      {"above 64 bits", parse("[18446744073709551616]"), true},
      {"extra elements ignored", parse("[0, 5, \"x\"]"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json r = result("orvo_getBlockByNumber", c.params);
    if (c.genesis) {
      EXPECT_EQ(r, genesis);
    } else {
      EXPECT_TRUE(r.is_null()) << r.dump();
    }
  }
}

// A block time with no fraction of a second is written with no fraction in the summary.
TEST_F(ChainQueries, SummaryTimeWithoutFraction) {
  {
    auto chain = chain_.lock();
    auto block = orvo_test::build_next_block(chain->latest_block().header, {}, miner_);
    block.header.timestamp = *orvochain_core::UtcTime::from_civil(2026, 12, 13, 20, 19, 43, 0);
    orvo_test::solve(block);
    ASSERT_TRUE(chain->add_block(block));
  }
  // The summary's time has seconds only and ends in +00:00.
  EXPECT_EQ(result("orvo_getBlockByNumber", parse("[1]"))["summary"]["timestamp"], "2026-12-13T20:19:43+00:00");
}

// chain_getBalance returns the balance as a bare JSON integer, exact even above 64 bits, and looks
// the address up only as sent.
TEST_F(ChainQueries, BalanceIsAnExactIntegerUnderTheTextAsSent) {
  // The genesis account holds 10^27 units, far beyond 64 bits.
  EXPECT_EQ(raw(R"({"id":1,"method":"chain_getBalance","params":["0x0000000000000000000000000000000000000000"]})"),
            R"({"id":1,"jsonrpc":"2.0","result":1000000000000000000000000000})");
  orvo_test::mine_empty_blocks(*chain_.lock(), miner_, 1);
  // One mined block pays its miner 50 whole ORVO.
  EXPECT_EQ(result("chain_getBalance", Json::array({miner_})), Json(orvochain_core::u128{50} * orvochain_core::kUnitsPerOrvo));
  std::string upper = miner_;
  // Upper-casing the whole address also turns the 0x prefix into 0X.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The prefix goes back to a lower-case x, so only the hex digits differ from the stored
  // spelling, and the lookup still finds no balance.
  upper[1] = 'x';
  EXPECT_EQ(result("chain_getBalance", Json::array({upper})), Json(0));
  // Without the 0x prefix the same digits find nothing either.
  EXPECT_EQ(result("chain_getBalance", Json::array({miner_.substr(2)})), Json(0));
  EXPECT_EQ(result("chain_getBalance", Json::array({"nobody"})), Json(0));
  // A list without a string first, or no list, gives null rather than 0.
  for (const char* bad : {"[]", "[42]", "{}", "[null]"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(result("chain_getBalance", parse(bad)).is_null());
  }
  EXPECT_TRUE(result("chain_getBalance", no_params()).is_null());
}

}  // namespace
