#include "node/genesis_fetch.hpp"

#include <gtest/gtest.h>

#include "core/chain.hpp"
#include "core/json_form.hpp"
#include "fake_peer.hpp"
#include "log_capture.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace orvochain_fullnode_wallet::genesis_fetch;
using orvo_node_test::contains;
using orvo_node_test::FakePeer;
using orvo_node_test::LogCapture;
using orvochain_core::Block;
using orvochain_core::Json;

// A real local genesis block, made by the chain store itself.
Block local_genesis() {
  orvo_test::TempFolder tmp;
  auto chain = orvochain_core::Blockchain::open(tmp.path() / "blockchain.db");
  EXPECT_TRUE(chain.has_value());
  return chain->blocks().front();
}

orvo_platform::HttpClient client() {
  orvo_platform::HttpClientOptions o;
  o.request_timeout = std::chrono::seconds(2);
  return *orvo_platform::HttpClient::create(o);
}

TEST(GenesisFetch, ReadsTheFullFormOrRebuildsTheSummary) {
  const Block genesis = local_genesis();
  {
    FakePeer peer({genesis});
    auto got = fetch_network_genesis(client(), peer.url());
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, genesis);
  }
  {
    FakePeer peer({genesis}, FakePeer::Shape::summary_only);
    LogCapture log;
    auto got = fetch_network_genesis(client(), peer.url());
    const std::string out = log.take();
    ASSERT_TRUE(got.has_value()) << got.error().message;
    // A locally made genesis has zero roots, nonce 0 and Sha256: the rebuild is exact.
    EXPECT_EQ(got->header, genesis.header);
    EXPECT_TRUE(contains(out, "⚠️ RPC returned summary format, attempting to reconstruct genesis block"));
    EXPECT_TRUE(contains(out, "✅ Reconstructed network genesis block (hash: \"" + genesis.header.hash + "\")"));
    EXPECT_FALSE(contains(out, "Hash mismatch"));
    EXPECT_TRUE(verify_network_genesis(orvochain_core::GenesisCandidate(*got)).has_value());
  }
  {
    FakePeer peer({genesis}, FakePeer::Shape::error_status);
    auto got = fetch_network_genesis(client(), peer.url());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "RPC call to " + peer.url() + " failed with status 500 Internal Server Error");
  }
}

TEST(GenesisFetch, ResultShapes) {
  const Block genesis = local_genesis();
  Json summary = FakePeer::summary_of(genesis);
  Json unreadable_block_with_summary = summary;
  unreadable_block_with_summary["block"] = Json::object({{"header", 1}});

  struct Case {
    const char* name;
    Json result;
    std::string error;  // empty: success
  } cases[] = {
      {"array", Json::array({Json(1)}), "No genesis block data in response"},
      {"number", Json(5), "No genesis block data in response"},
      {"empty object", Json::object(), "No genesis block data in response"},
      {"other keys only", Json::object({{"foo", 1}}), "No genesis block data in response"},
      {"null block beside summary keys", [&] {
         Json r = summary;
         r["block"] = nullptr;
         return r;
       }(), "Null genesis block data"},
      {"unreadable block, no height", Json::object({{"block", Json::object({{"header", 1}})}}),
       "Missing height in response"},
      {"unreadable block, summary at top", unreadable_block_with_summary, ""},
      {"full block", Json::object({{"block", *orvochain_core::write_block_json(genesis)}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = genesis_from_result(c.result);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(got->block().header.hash, genesis.header.hash);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

TEST(GenesisFetch, SummaryValues) {
  const Block genesis = local_genesis();
  auto with = [&](const char* key, Json value) {
    Json r = FakePeer::summary_of(genesis);
    if (value.is_discarded()) {
      r.erase(key);
    } else {
      r[key] = std::move(value);
    }
    return r;
  };
  const Json gone(Json::value_t::discarded);

  struct Failing {
    const char* key;
    Json value;
    std::string error;
  } failing[] = {
      {"height", gone, "No genesis block data in response"},  // nothing marks it as a summary
      {"height", Json(-1), "Missing height in response"},
      {"height", Json(1.5), "Missing height in response"},
      {"height", Json("0"), "Missing height in response"},
      {"hash", gone, "Missing hash in response"},
      {"hash", Json(7), "Missing hash in response"},
      {"previous_hash", gone, "Missing previous_hash in response"},
      {"miner", gone, "Missing miner in response"},
      {"miner", Json("0x12"), "Invalid miner address: "},
      {"timestamp", gone, "Missing timestamp in response"},
      {"timestamp", Json(12), "Missing timestamp in response"},
      {"timestamp", Json("yesterday"), "Invalid timestamp: "},
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(std::string(c.key) + " " + c.error);
    auto got = genesis_from_result(with(c.key, c.value));
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().message.starts_with(c.error)) << got.error().message;
  }

  // The fetch does not insist on height 0; verification does.
  auto seven = genesis_from_result(with("height", Json(7)));
  ASSERT_TRUE(seven.has_value());
  EXPECT_EQ(seven->block().header.height, 7u);
  EXPECT_FALSE(verify_network_genesis(std::move(*seven)).has_value());

  for (Json odd : {Json(-5), Json(2.5), Json("3")}) {
    auto got = genesis_from_result(with("difficulty", odd));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->block().header.difficulty, 1u);
  }

  auto shifted = genesis_from_result(with("timestamp", Json("2026-12-13T21:19:43+02:00")));
  ASSERT_TRUE(shifted.has_value());
  EXPECT_EQ(shifted->block().header.timestamp.to_canonical_text(), "2026-12-13T19:19:43Z");

  // A hash that does not match the rebuilt header is kept, after a warning; it
  // then fails verification, so the node would try its next peer.
  const std::string forged(64, 'f');
  LogCapture log;
  auto mismatched = genesis_from_result(with("hash", Json(forged)));
  EXPECT_TRUE(contains(log.take(), "⚠️ Hash mismatch: calculated=" + genesis.header.hash + ", received=\"" + forged + "\""));
  ASSERT_TRUE(mismatched.has_value());
  EXPECT_EQ(mismatched->block().header.hash, forged);
  EXPECT_FALSE(verify_network_genesis(std::move(*mismatched)).has_value());
}

TEST(GenesisFetch, VerificationRefusesWhatCannotFoundAChain) {
  const Block genesis = local_genesis();
  EXPECT_TRUE(verify_network_genesis(orvochain_core::GenesisCandidate(genesis)).has_value());

  struct Case {
    const char* name;
    void (*spoil)(Block&);
  } cases[] = {
      {"height 1", [](Block& b) { b.header.height = 1; }},
      {"previous hash", [](Block& b) { b.header.previous_hash = std::string(64, '1'); }},
      {"transactions", [](Block& b) { b.transactions.emplace_back(); }},
      {"hash of another header", [](Block& b) { b.header.nonce = 99; }},
      {"empty hash", [](Block& b) { b.header.hash.clear(); }},
      // Rehashed under its own variant, so only the variant is wrong.
      {"another hash variant", [](Block& b) {
         b.header.hash_algorithm = orvochain_crypto::HashAlgorithm::Scrypt;
         b.header.hash = *Block::calculate_header_hash(b.header);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = genesis;
    c.spoil(b);
    EXPECT_FALSE(verify_network_genesis(orvochain_core::GenesisCandidate(std::move(b))).has_value());
  }
}

}  // namespace
