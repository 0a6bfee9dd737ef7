/*
 * Checks the JSON form of blocks and transactions: written keys and values, round trips of 128-bit
 * amounts, and the array forms and loose objects the reader accepts. Reader errors must name the
 * field path and the expected type. Hostile parsed text must be refused without crashing. The
 * helpers record a test failure and return an empty Json on error, so a test goes on to report its
 * later checks.
 */
#include <gtest/gtest.h>

#include "core/json_form.hpp"
#include "record_samples.hpp"

namespace {

using namespace orvochain_core;
using record_samples::sample_block;

Json parse(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v) << v.error();
  return v.value_or(Json());
}

Json block_json(const Block& b) {
  auto j = write_block_json(b);
  EXPECT_TRUE(j);
  return j.value_or(Json());
}

Block one_tx_block(u128 amount) {
  Block b = sample_block();
  Transaction tx = record_samples::bare_transaction();
  tx.amount = amount;
  b.transactions = {tx};
  return b;
}

TEST(JsonForm, WrittenKeysAndValues) {
  // 10^18 fits in 64 bits; the gas_price expected below exceeds 2^64, so both integer widths are
  // written exactly.
  Block b = one_tx_block(1'000'000'000'000'000'000ULL);
  const std::string text = dump_compact(block_json(b));
  EXPECT_TRUE(text.starts_with(R"({"header":{"difficulty":4,"hash":")")) << text;
  // An absent optional is written as null, not left out.
  const auto tx_at = text.find(R"("transactions":[{"amount":1000000000000000000,"confirmed_at_height":null,)");
  EXPECT_NE(tx_at, std::string::npos) << text;
  for (const char* key : {R"("to":null)", R"("signature":null)", R"("data":[0,255,16])",
                          R"("timestamp":"2026-12-13T20:19:43Z")", R"("tx_type":"ContractCall")",
                          R"("status":"Replaced")", R"("hash_algorithm":"Argon2")",
                          R"("validator_signatures":[{"signature":{"r":[1,2,3],"s":[4],"v":9},"stake_amount":12345,"validator_address":"0xvalidator"}])",
                          R"("gas_price":1267650600228229401496703205379)"}) {
    EXPECT_NE(text.find(key), std::string::npos) << key;
  }
  // Header keys in ascending order, as the generic value prints them.
  const Json whole = block_json(b);
  const Json& h = whole["header"];
  std::vector<std::string> keys;
  for (auto it = h.begin(); it != h.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"difficulty", "hash", "hash_algorithm", "height", "merkle_root", "miner",
                                            "nonce", "previous_hash", "state_root", "timestamp",
                                            "validator_signatures"}));

  // NumericOffset writes all nine fraction digits and +00:00 in place of Z.
  const Json tx = write_transaction_json(record_samples::signed_transfer(), JsonTimeStyle::NumericOffset);
  EXPECT_EQ(tx["timestamp"], "2026-12-13T20:19:43.123456700+00:00");
}

TEST(JsonForm, BlocksRoundTripThroughText) {
  // 2^64, 2^64-1 and the largest amount survive, as do every optional field.
  const u128 two64 = static_cast<u128>(1) << 64;
  for (u128 amount : {two64 - 1, two64, kU128Max}) {
    SCOPED_TRACE(to_decimal(amount));
    Block b = sample_block();
    // The edits need a sample with at least three transactions and one validator signature.
    b.transactions[0].amount = amount;
    b.transactions[2].fee = amount;
    b.header.validator_signatures[0].stake_amount = amount;
    const std::string text = dump_compact(block_json(b));
    EXPECT_NE(text.find(to_decimal(amount)), std::string::npos);
    auto back = read_block_json(parse(text));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, b);
  }
}

TEST(JsonForm, ArrayFormsAndLooseObjects) {
  const Block b = one_tx_block(5);
  Json obj = block_json(b);

  // A block as [header, transactions]; a header as an 11-element array.
  Json header_array = Json::array();
  // The header array takes the fields in this fixed order, not the sorted order of the object
  // form.
  for (const char* k : {"height", "previous_hash", "merkle_root", "timestamp", "difficulty", "nonce",
                        "hash_algorithm", "miner", "hash", "validator_signatures", "state_root"}) {
    header_array.push_back(obj["header"][k]);
  }
  auto back = read_block_json(Json::array({header_array, obj["transactions"]}));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, b);

  // Unknown keys are ignored; missing optionals are absent; enum as {"Name": null}.
  Json loose = obj;
  loose["size"] = Json::array({1, 2});
  loose["header"]["extra"] = "x";
  // An enum may also be a map with a single key whose value is null.
  loose["header"]["hash_algorithm"] = Json::object({{"Scrypt", nullptr}});
  auto& tx = loose["transactions"][0];
  tx.erase("to");
  tx.erase("signature");
  tx.erase("confirmed_at_height");
  // The offset text names the instant 20:19:43Z and is read back as that canonical time.
  tx["timestamp"] = "2026-12-13T21:19:43+01:00";
  auto read = read_block_json(loose);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->header.hash_algorithm, HashAlgorithm::Scrypt);
  EXPECT_EQ(read->transactions[0].timestamp.to_canonical_text(), "2026-12-13T20:19:43Z");
  EXPECT_FALSE(read->transactions[0].to);
  // The removed fields were null in the written object, so reading them as absent gives the
  // original transaction.
  EXPECT_EQ(read->transactions[0], b.transactions[0]);

  Json empty_sigs = obj;
  empty_sigs["header"]["validator_signatures"] = Json::array();
  EXPECT_TRUE(read_block_json(empty_sigs));
}

TEST(JsonForm, ReadersRefuseWithClearErrors) {
  const Json good = block_json(one_tx_block(5));
  struct Case {
    const char* name;
    // Captureless lambdas convert to this plain function pointer.
    void (*edit)(Json&);
    std::vector<std::string> wanted;  // substrings of the message
  } const cases[] = {
      {"missing status", [](Json& j) { j["transactions"][0].erase("status"); },
       {"missing field `status`", "transactions[0]"}},
      {"missing validator_signatures", [](Json& j) { j["header"].erase("validator_signatures"); },
       {"missing field `validator_signatures`", "header"}},
      {"amount with a fraction", [](Json& j) { j["transactions"][0]["amount"] = 1.5; },
       {"invalid type", "floating point", "u128", "transactions[0].amount"}},
      {"amount beyond 128 bits", [](Json& j) { j["transactions"][0]["amount"] = 3.5e38; },
       {"invalid type", "floating point", "u128"}},
      {"negative amount", [](Json& j) { j["transactions"][0]["amount"] = -1; },
       {"invalid value", "integer `-1`", "u128"}},
      {"nonce beyond 64 bits", [](Json& j) { j["header"]["nonce"] = static_cast<u128>(1) << 64; },
       {"invalid value", "18446744073709551616", "u64"}},
      {"height as text", [](Json& j) { j["header"]["height"] = "1"; }, {"invalid type", "string \"1\"", "u64"}},
      // A peer's text in the reason is escaped and cut, as outside text in a line.
      {"height as text with controls",
       [](Json& j) { j["header"]["height"] = "\xc2\x9b" "2J\x7f\"" + std::string(300, 'x'); },
       {R"(invalid type: string "\u009b2J\u007f\")" + std::string(194, 'x') + R"("..., expected u64)"}},
      {"data byte 256", [](Json& j) { j["transactions"][0]["data"][1] = 256; },
       {"invalid value", "integer `256`", "u8", "transactions[0].data[1]"}},
      {"v as 300", [](Json& j) { j["header"]["validator_signatures"][0]["signature"]["v"] = 300; }, {"u8"}},
      {"unknown variant", [](Json& j) { j["header"]["hash_algorithm"] = "Sha512"; },
       {"unknown variant `Sha512`", "`Sha256`, `Scrypt`, `Argon2`"}},
      {"variant as number", [](Json& j) { j["header"]["hash_algorithm"] = 1; }, {"string or map"}},
      {"variant map with two keys",
       [](Json& j) { j["transactions"][0]["status"] = Json::object({{"Pending", nullptr}, {"Failed", nullptr}}); },
       {"map with a single key"}},
      {"time not a string", [](Json& j) { j["header"]["timestamp"] = 5; },
       {"an RFC 3339 formatted date and time string"}},
      {"time text invalid", [](Json& j) { j["header"]["timestamp"] = "2026-13-01T00:00:00Z"; },
       {"input is out of range"}},
      {"transaction as string", [](Json& j) { j["transactions"][0] = "tx"; },
       {"invalid type", "expected struct Transaction"}},
      {"block as one-element array", [](Json& j) { j = Json::array({j["header"]}); },
       {"invalid length 1", "struct Block with 2 elements"}},
      {"block as three-element array", [](Json& j) { j = Json::array({j["header"], j["transactions"], 1}); },
       {"invalid length 3", "fewer elements in array"}},
      {"signature with two fields", [](Json& j) { j["transactions"][0]["signature"] = Json::array({Json::array(), Json::array()}); },
       {"struct Signature with 3 elements"}},
      {"transactions as object", [](Json& j) { j["transactions"] = Json::object(); }, {"expected a sequence"}},
      {"text as null", [](Json& j) { j["header"]["miner"] = nullptr; }, {"invalid type: null, expected a string"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json j = good;
    c.edit(j);
    auto r = read_block_json(j);
    ASSERT_FALSE(r);
    for (const auto& w : c.wanted) EXPECT_NE(r.error().find(w), std::string::npos) << r.error();
  }
}

TEST(JsonForm, ParsedHostileTextNeverCrashes) {
  // Deep nesting stops at the parser; the reader sees only well-formed values.
  std::string deep(100'000, '[');
  // 100,000 brackets pass the parser's depth limit, so the reader is never reached.
  EXPECT_FALSE(parse_json(deep));
  for (const char* text : {"null", "[]", "{}", "[[],[]]", R"({"header":[],"transactions":[]})", "1e400",
                           R"({"header":{"height":-0.0}})"}) {
    SCOPED_TRACE(text);
    auto v = parse_json(text);
    // Each text either fails to parse or parses into a value the reader refuses.
    if (v) EXPECT_FALSE(read_block_json(*v));
  }
}

}  // namespace
