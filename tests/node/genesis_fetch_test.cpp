#include "node/genesis_fetch.hpp"

#include <gtest/gtest.h>

#include "core/chain.hpp"
#include "core/json_form.hpp"
#include "fake_peer.hpp"
#include "log_capture.hpp"
#include "node/pull_sync.hpp"
#include "support/temp_folder.hpp"
#include "sync_peers.hpp"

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

orvo_platform::HttpClient client(std::chrono::seconds timeout = std::chrono::seconds(2)) {
  orvo_platform::HttpClientOptions o;
  o.request_timeout = timeout;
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

// Whatever a peer's genesis reply becomes once read, reading it takes no more
// memory than a genesis reply may (its text with the document read from it,
// by the reader's own count), and the read is counted in the node's budget
// while it runs, as the node's first start and each sync's genesis check
// read it: a reply past that fails with its reason (the first start then
// asks the next peer, a sync goes on without the check). The reply of a
// peer's own server arrives within a small part of it.
TEST(GenesisFetch, HostileRepliesStayWithinWhatAGenesisReplyMayTake) {
  namespace pull_sync = orvochain_fullnode_wallet::pull_sync;
  orvo_test::TempFolder dir;
  const auto chain = orvo_node_test::open_chain(dir.path());
  const Block genesis = chain->lock()->blocks().front();
  // What a peer's own server answers, text for text.
  const std::string served = [&] {
    const orvo_node_test::RealPeer peer(chain);
    const auto request = orvochain_fullnode_wallet::rpc_client::rpc_request_body("orvo_getBlockByNumber",
                                                                                Json::array({Json(0)}));
    auto answer = client().post_json(peer.url(), request);
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? answer->body : std::string();
  }();
  const std::string block = orvochain_core::dump_compact(*orvochain_core::write_block_json(genesis));
  const auto reply = [&](const std::string& beside) {
    return R"({"id":1,"jsonrpc":"2.0","result":{"block":)" + block + beside + "}}";
  };
  // `unit` repeated, comma-separated, to about `size` bytes.
  const auto many = [](const std::string& unit, std::size_t size) {
    std::string out;
    out.reserve(size + unit.size() + 1);
    while (out.size() < size) out += (out.empty() ? "" : ",") + unit;
    return out;
  };
  constexpr std::size_t kMiB = 1u << 20;
  const std::string longer = "is longer than the " + std::to_string(kGenesisReplyBytes) + " bytes asked for";
  const std::string grows =
      "would take more than " + std::to_string(kGenesisReplyBytes) + " bytes of memory once read";
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: the block arrives
  };
  const Case cases[] = {
      {"the peer's server's reply", served, ""},
      {"30 MiB of empty arrays beside the block", reply(R"(,"junk":[)" + many("[]", 30 * kMiB) + "]"), longer},
      {"30 MiB of blanks after the block", reply(std::string(30 * kMiB, ' ')), longer},
      {"20 KiB of empty arrays beside the block", reply(R"(,"junk":[)" + many("[]", 20u << 10) + "]"), grows},
      {"20 KiB of empty objects beside the block", reply(R"(,"junk":[)" + many("{}", 20u << 10) + "]"), grows},
      // The reply's object, its result and the list take three of the reader's 128 levels.
      {"nesting to the reader's depth limit",
       reply(R"(,"junk":[)" + many(std::string(125, '[') + std::string(125, ']'), 40u << 10) + "]"), grows},
      {"a string of 40 KiB beside the block", reply(R"(,"junk":")" + std::string(40u << 10, 'x') + "\""), grows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvo_test::LoopbackHttpServer peer;
    peer.server().Post("/", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(c.text, "application/json");
    });
    peer.start();
    pull_sync::FetchBudget budget(pull_sync::kFetchBudgetBytes);
    LogCapture quiet;
    // The node's own request timeout: a 30 MiB reply is slow to start under a sanitizer.
    auto got = pull_sync::fetch_genesis_within_budget(client(std::chrono::seconds(10)), peer.url(), budget);
    (void)quiet.take();
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->block(), genesis);
      // Its text and its document, as it was read.
      EXPECT_GT(budget.taken_high_water(), c.text.size());
      EXPECT_LE(budget.taken_high_water(), kGenesisReplyBytes / 4);
      RecordProperty("genesis reply: text bytes", std::to_string(c.text.size()));
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(contains(got.error().message, c.error)) << got.error().message;
    }
    EXPECT_EQ(budget.high_water(), kGenesisReplyBytes + pull_sync::kFetchRequestOverheadBytes);
    // The reader stops at the bound; the value it stops at (a string read
    // whole by then, an array's next growth) may pass it once.
    EXPECT_LE(budget.taken_high_water(), 2 * kGenesisReplyBytes);
    EXPECT_EQ(budget.in_use(), 0u);
    RecordProperty(std::string(c.name) + ": most taken", std::to_string(budget.taken_high_water()));
  }
}

}  // namespace
