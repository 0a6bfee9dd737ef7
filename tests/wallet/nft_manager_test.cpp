// The NFT client against a loopback stand-in for the node: the request envelope,
// the reading of list replies, and how every kind of bad answer is reported.
#include "wallet/nft_manager.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/hostile_replies.hpp"
#include "support/loopback_http.hpp"
#include "support/temp_folder.hpp"
#include "wallet/nft_display_info.hpp"
#include "wallet/nft_manager_json_debug.hpp"

namespace {

namespace fs = std::filesystem;
using orvochain_core::Json;
using orvochain_fullnode_wallet::NftError;
using orvochain_fullnode_wallet::nft_manager::NFTManager;
using orvochain_fullnode_wallet::nft_manager::NFTManagerConfig;
using orvochain_fullnode_wallet::storage::StorageManager;
using orvochain_fullnode_wallet::storage::StorageProvider;
using ::testing::HasSubstr;

// One canned answer: status, body, content type.
struct Answer {
  // HTTP status of the reply; 200 unless a case sets an error status.
  int status = 200;
  std::string body;
  // Sent as the reply's Content-Type; the HTML and plain-text cases override it.
  std::string content_type = "application/json";
};

// A stand-in node: answers each JSON-RPC method with a canned answer and records
// every request body it received.
class FakeNode {
 public:
  // The handler runs on the server's threads while the test thread sets answers and reads counts,
  // so every access to the maps and vectors takes mutex_. It is installed before start(), so no
  // request can arrive without it.
  FakeNode() {
    server_.server().Post("/", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      bodies_.push_back(req.body);
      content_types_.push_back(req.get_header_value("Content-Type"));
      std::string method;
      // A body that is not a JSON object with a method member is counted under the empty method
      // name and gets the default answer.
      if (auto parsed = orvochain_core::parse_json(req.body); parsed && parsed->is_object() && parsed->contains("method")) {
        method = (*parsed)["method"].get<std::string>();
      }
      ++calls_[method];
      const auto it = answers_.find(method);
      // A method with no canned answer gets a successful null result with id 1, which the read
      // tests treat as bad data.
      const Answer a = it != answers_.end() ? it->second : Answer{200, R"({"id":1,"jsonrpc":"2.0","result":null})"};
      res.status = a.status;
      res.set_content(a.body, a.content_type);
    });
    server_.start();
  }

  void answer(const std::string& method, Answer a) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier answer for the method; only requests arriving after this call see it.
    answers_[method] = std::move(a);
  }
  void result(const std::string& method, const std::string& result_json) {
    // Wraps result_json in an envelope with id 1 and version 2.0; result_json is inserted as raw
    // text, so it must itself be valid JSON.
    answer(method, Answer{200, R"({"id":1,"jsonrpc":"2.0","result":)" + result_json + "}"});
  }
  int calls(const std::string& method) {
    std::lock_guard lock(mutex_);
    // operator[] adds a zero entry for a method never called, so an unseen method counts 0.
    return calls_[method];
  }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    // A copy taken under the lock, so the caller can read it while requests keep arriving.
    return bodies_;
  }
  std::string last_body() {
    std::lock_guard lock(mutex_);
    // Empty text, not an exception, when no request has been made.
    return bodies_.empty() ? std::string() : bodies_.back();
  }
  std::string url() const { return server_.url(); }

 private:
  orvo_test::LoopbackHttpServer server_;
  std::mutex mutex_;
  // Canned answers by method name; a method missing here gets the default null result.
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> calls_;
  // Every request body in arrival order, read back by last_body and bodies.
  std::vector<std::string> bodies_;
  std::vector<std::string> content_types_;
};

class NftManagerTest : public ::testing::Test {
 protected:
  // max_content becomes max_content_bytes; it defaults to 1 MiB (1 << 20), and the image test
  // lowers it to 64 bytes.
  NFTManager make(const std::string& rpc_url, std::size_t max_content = 1u << 20) {
    NFTManagerConfig config;
    config.rpc_url = rpc_url;
    config.storage_path = store();
    // A loopback address with nothing listening, so any call toward IPFS fails at once.
    config.ipfs_api_url = orvo_test::closed_loopback_url();
    // Generous: only the slow-server test waits for a timeout, and sets its own;
    // a 32 MiB answer under ThreadSanitizer on a busy machine takes seconds.
    config.timeouts.connect = std::chrono::seconds(60);
    config.timeouts.request = std::chrono::seconds(60);
    config.max_content_bytes = max_content;
    auto m = NFTManager::create(config);
    EXPECT_TRUE(m.has_value());
    return std::move(*m);
  }
  fs::path store() const { return dir_.path() / "nft_storage"; }

  // Declared before node_, so the fake node is destroyed first and the folder last.
  orvo_test::TempFolder dir_;
  FakeNode node_;
};

const char* kOwner = "0x1111111111111111111111111111111111111111";

// Bodies are compared as text: members in sorted key order with no spaces, id 1 and version 2.0,
// posted to the base URL.
TEST_F(NftManagerTest, EnvelopeIsCompactSortedJsonRpcToTheBaseUrl) {
  auto m = make(node_.url());
  node_.result("orvo_getAllCollections", "[]");
  ASSERT_TRUE(m.get_all_collections().has_value());
  EXPECT_EQ(node_.last_body(), R"({"id":1,"jsonrpc":"2.0","method":"orvo_getAllCollections","params":[]})");

  node_.result("orvo_getUserNFTs", "[]");
  ASSERT_TRUE(m.get_nfts_by_owner("0xABC").has_value());
  EXPECT_EQ(node_.last_body(), R"({"id":1,"jsonrpc":"2.0","method":"orvo_getUserNFTs","params":["0xABC"]})");
  // The owner text is cached exactly as written.
  EXPECT_TRUE(m.cached_user_nfts("0xABC").has_value());
  EXPECT_FALSE(m.cached_user_nfts("0xabc").has_value());
}

TEST_F(NftManagerTest, CollectionListUsesDefaultsForMissingOrMistypedMembers) {
  auto m = make(node_.url());
  // Eight elements: a full entry, a bare one, four with badly formed numbers, a text element that
  // is not an object, and a later duplicate of 0xa2.
  node_.result("orvo_getAllCollections", R"([
    {"address":"0xa1","name":"Apes","symbol":"APE","description":"d","max_supply":100,"total_supply":7,
     "owner":"0xo","storage_type":"IPFS","extra":1},
    {"address":"0xa2"},
    {"address":"0xa3","max_supply":-1,"total_supply":-1},
    {"address":"0xa4","max_supply":10.0,"total_supply":1e2},
    {"address":"0xa5","max_supply":"5","total_supply":"5","name":5},
    {"address":"0xa6","max_supply":18446744073709551616},
    "not an object",
    {"address":"0xa2","name":"Later"}
  ])");
  auto list = m.get_all_collections();
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 8u) << "one entry per element, duplicates included";

  const auto& full = (*list)[0].contract.collection;
  EXPECT_EQ(full.name, "Apes");
  EXPECT_EQ(full.symbol, "APE");
  EXPECT_EQ(full.description, "d");
  EXPECT_EQ(full.max_supply, std::optional<std::uint64_t>(100));
  EXPECT_EQ(full.total_supply, 7u);
  EXPECT_EQ(full.owner, "0xo");
  EXPECT_EQ(full.storage_type, 2) << "storage_type of the reply is ignored";
  EXPECT_FALSE((*list)[0].created_locally);

  const auto& bare = (*list)[1].contract.collection;
  EXPECT_EQ(bare.name, "Unknown");
  EXPECT_EQ(bare.symbol, "NFT");
  EXPECT_EQ(bare.description, "");
  EXPECT_EQ(bare.owner, "");
  EXPECT_EQ(bare.base_uri, "orvo://");
  EXPECT_EQ(bare.max_supply, std::nullopt);
  EXPECT_EQ(bare.total_supply, 0u);

  // Negative numbers, floats (10.0 and 1e2), numeric text and 18446744073709551616, one past the
  // uint64 maximum, all fall back to no max supply and zero total; only non-negative integers in
  // range are taken.
  for (int i : {2, 3, 4, 5}) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*list)[i].contract.collection.max_supply, std::nullopt);
    EXPECT_EQ((*list)[i].contract.collection.total_supply, 0u);
  }
  // A name that is a number falls back to Unknown, as a missing name does.
  EXPECT_EQ((*list)[4].contract.collection.name, "Unknown");
  // The text element still takes its place in the list, with empty fields.
  EXPECT_EQ((*list)[6].contract.collection.address, "");

  const auto cache = m.cached_collections();
  ASSERT_TRUE(cache.contains("0xa2"));
  EXPECT_EQ(cache.at("0xa2").contract.collection.name, "Later") << "the later duplicate wins in the cache";
  EXPECT_TRUE(cache.contains("0xa1"));

  // Entries the node no longer lists stay; an empty answer changes nothing.
  node_.result("orvo_getAllCollections", "[]");
  ASSERT_TRUE(m.get_all_collections().has_value());
  EXPECT_EQ(m.cached_collections().size(), cache.size());
}

TEST_F(NftManagerTest, BadAnswersToReadsAreClearFailuresAndLeaveCachesAlone) {
  struct Case {
    const char* name;
    Answer answer;
    const char* collections_error;
    const char* nfts_error;
  };
  // Three kinds of failure: a non-2xx status names the operation and the status; a body that is
  // not JSON gets the decoder's text; JSON whose result is not a list (an error object, null, or a
  // reply that is itself an array) is bad data format.
  const Case cases[] = {
      {"bad gateway", {502, "upstream down", "text/plain"}, "Failed to fetch collections: 502 Bad Gateway",
       "Failed to fetch NFTs: 502 Bad Gateway"},
      {"html", {200, "<!doctype html><html></html>", "text/html"}, "error decoding response body",
       "error decoding response body"},
      {"empty", {200, "", "application/json"}, "error decoding response body", "error decoding response body"},
      {"method failure", {200, R"({"id":1,"jsonrpc":"2.0","result":{"error":"Missing user address"}})"},
       "Invalid collections data format", "Invalid NFT data format"},
      {"null result", {200, R"({"id":1,"jsonrpc":"2.0","result":null})"}, "Invalid collections data format",
       "Invalid NFT data format"},
      {"reply is an array", {200, R"([1,2])"}, "Invalid collections data format", "Invalid NFT data format"},
  };
  // Both caches are filled first so the loop can show that failures leave them as they were.
  auto m = make(node_.url());
  node_.result("orvo_getAllCollections", R"([{"address":"0xkeep"}])");
  ASSERT_TRUE(m.get_all_collections().has_value());
  node_.result("orvo_getUserNFTs", "[]");
  ASSERT_TRUE(m.get_nfts_by_owner(kOwner).has_value());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    node_.answer("orvo_getAllCollections", c.answer);
    node_.answer("orvo_getUserNFTs", c.answer);
    auto cols = m.get_all_collections();
    ASSERT_FALSE(cols.has_value());
    EXPECT_THAT(cols.error().message(), HasSubstr(c.collections_error));
    auto nfts = m.get_nfts_by_owner(kOwner);
    ASSERT_FALSE(nfts.has_value());
    EXPECT_THAT(nfts.error().message(), HasSubstr(c.nfts_error));
    // refresh_user_nfts fails on the same answers, and its failure also keeps the cached list.
    EXPECT_FALSE(m.refresh_user_nfts(kOwner).has_value());
  }
  // Still only 0xkeep, and the owner's cached list is still the empty one from the first read.
  EXPECT_EQ(m.cached_collections().size(), 1u);
  ASSERT_TRUE(m.cached_user_nfts(kOwner).has_value());
  EXPECT_TRUE(m.cached_user_nfts(kOwner)->empty());
}

TEST_F(NftManagerTest, UnreachableOrStalledNodeFailsWithTheOperationsText) {
  {
    // Nothing listens at this URL: the error is of transport kind and carries only the operation's
    // text with no status, and no cache entry is made for the owner.
    auto m = make(orvo_test::closed_loopback_url());
    auto cols = m.get_all_collections();
    ASSERT_FALSE(cols.has_value());
    EXPECT_EQ(cols.error().message(), "Failed to fetch collections");
    EXPECT_EQ(cols.error().kind(), NftError::Kind::transport);
    auto nfts = m.get_nfts_by_owner(kOwner);
    ASSERT_FALSE(nfts.has_value());
    EXPECT_EQ(nfts.error().message(), "Failed to fetch NFTs");
    EXPECT_FALSE(m.cached_user_nfts(kOwner).has_value());
  }
  {
    // The listener accepts connections but never answers, so only the 300 ms request timeout ends
    // the transfer; this manager is built without make() so that timeout applies.
    orvo_test::SilentListener silent;
    NFTManagerConfig config;
    config.rpc_url = silent.url();
    config.storage_path = store();
    config.timeouts.request = std::chrono::milliseconds(300);
    auto m = NFTManager::create(config);
    ASSERT_TRUE(m.has_value());
    auto t = m->transfer_nft("0xc", kOwner, kOwner, 1);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().message(), "Failed to transfer NFT");
  }
}

// The node's answer may be 32 MiB long and no longer.
TEST_F(NftManagerTest, AnswersUpTo32MiBAreReadAndLongerOnesRefused) {
  // 32 MiB is 33554432 bytes. Each reply is padded with spaces to exactly size bytes, so the first
  // case sits at the limit and the second is one byte over.
  constexpr std::size_t kCap = 32u * 1024u * 1024u;
  const std::string reply = R"({"id":1,"jsonrpc":"2.0","result":[]})";
  auto m = make(node_.url());
  for (const std::size_t size : {kCap, kCap + 1}) {
    SCOPED_TRACE(::testing::Message() << size << " bytes");
    // JSON allows any amount of white space after the value.
    node_.answer("orvo_getAllCollections", Answer{200, reply + std::string(size - reply.size(), ' ')});
    auto cols = m.get_all_collections();
    if (size == kCap) {
      ASSERT_TRUE(cols.has_value()) << cols.error().message();
      EXPECT_TRUE(cols->empty());
    } else {
      ASSERT_FALSE(cols.has_value());
      // An over-long reply counts as a transport failure, not a decode error. The 1 MiB
      // max_content_bytes from make does not limit these replies, since the 32 MiB one is read.
      EXPECT_EQ(cols.error().message(), "Failed to fetch collections");
      EXPECT_EQ(cols.error().kind(), NftError::Kind::transport);
    }
  }
}

TEST_F(NftManagerTest, UnreadableTokenElementsAreSkippedWithTwoStderrLines) {
  auto m = make(node_.url());
  const std::string good =
      R"({"token":{"token_id":1,"collection_address":"0xc","owner":"0xo","token_uri":"local://u","metadata":null,"minted_at":5,"approved":null},"collection_name":"C","owner":"0xo","image_data":null})";
  const std::string no_image_key =
      R"({"token":{"token_id":2,"collection_address":"0xc","owner":"0xo","token_uri":"","minted_at":-1},"collection_name":"C","owner":"0xo","extra":[1]})";
  const std::string no_minted_at =
      R"({"token":{"token_id":3,"collection_address":"0xc","owner":"0xo","token_uri":""},"collection_name":"C","owner":"0xo"})";
  const std::string numeric_image =
      R"({"token":{"token_id":4,"collection_address":"0xc","owner":"0xo","token_uri":"","minted_at":1},"collection_name":"C","owner":"0xo","image_data":7})";
  // A key twice in an element, or in its token, makes that element unreadable too.
  const std::string owner_twice =
      R"({"token":{"token_id":5,"collection_address":"0xc","owner":"0xo","token_uri":"","minted_at":1},"collection_name":"C","owner":"0xo","owner":"0xp"})";
  const std::string token_id_twice =
      R"({"token":{"token_id":6,"token_id":7,"collection_address":"0xc","owner":"0xo","token_uri":"","minted_at":1},"collection_name":"C","owner":"0xo"})";
  // Of the eight elements only good and no_image_key are readable; no_image_key shows that a
  // missing image_data, extra members and a minted_at of -1 are accepted. A missing minted_at, a
  // numeric image_data, bare text, a number and either duplicate key each reject their own
  // element.
  node_.result("orvo_getUserNFTs", "[" + good + "," + no_image_key + "," + no_minted_at + ",\"text\",42," +
                                       numeric_image + "," + owner_twice + "," + token_id_twice + "]");
  ::testing::internal::CaptureStderr();
  // The raw read skips unreadable elements instead of failing the whole list, and writes to no
  // cache.
  auto list = m.fetch_nfts_from_blockchain("0xo");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].token.token_id, 1u);
  EXPECT_EQ((*list)[0].token.token_uri, "local://u");
  EXPECT_EQ((*list)[0].image_data, std::nullopt);
  EXPECT_EQ((*list)[1].token.token_id, 2u);
  EXPECT_EQ((*list)[1].token.minted_at, -1);
  EXPECT_EQ((*list)[1].collection_name, "C");

  std::size_t failures = 0;
  // pos moves one past each match so the same match is never found twice; the six lines counted
  // are the six skipped elements.
  for (std::size_t pos = 0; (pos = err.find("❌ Failed to deserialize NFT: ", pos)) != std::string::npos; ++pos) {
    ++failures;
  }
  EXPECT_EQ(failures, 6u);
  EXPECT_THAT(err, HasSubstr("duplicate field `owner`"));
  EXPECT_THAT(err, HasSubstr("duplicate field `token_id`"));
  EXPECT_THAT(err, HasSubstr("minted_at"));
  EXPECT_THAT(err, HasSubstr("struct NFTDisplayInfo"));
  EXPECT_THAT(err, HasSubstr("image_data"));
  EXPECT_THAT(err, HasSubstr("   NFT data: "));
  EXPECT_FALSE(m.cached_user_nfts("0xo").has_value()) << "fetching touches no cache";
}

// A value in the wrong place is named in the reason escaped and cut, as outside
// text in a line: contract storage holds what any caller of the node wrote.
TEST(NftDisplayInfo, AWrongValueIsShownEscapedAndCut) {
  // After the two escaped characters, the 300 x's are cut to 197 and followed by the ellipsis, and
  // the reason names the struct that was expected.
  auto r = orvochain_fullnode_wallet::nft_manager::read_nft_display_info(Json("\xc2\x9b\x7f" + std::string(300, 'x')));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), R"(invalid type: string "\u009b\u007f)" + std::string(197, 'x') +
                           R"("..., expected struct NFTDisplayInfo)");
}

// The answers a write method can get, and what each must turn into.
struct WriteCase {
  const char* name;
  Answer answer;
  bool ok;
  std::string error;  // substring of the one-line message
};

// prefix is used only for the 500 case, whose message begins with the operation's prefix and the
// status; the other cases' texts may appear anywhere in the message.
std::vector<WriteCase> write_cases(const std::string& prefix) {
  // Only a result object with success true counts. A refusal inside result, a JSON-RPC error
  // object, a null result, success false, a missing result, a body that is not JSON, and a 500 all
  // fail.
  return {
      {"success", {200, R"({"id":1,"jsonrpc":"2.0","result":{"success":true,"token_id":1}})"}, true, ""},
      {"refused in result",
       {200, R"({"id":1,"jsonrpc":"2.0","result":{"error":"Not the token owner"}})"},
       false,
       "Not the token owner"},
      {"json-rpc error",
       {200, R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
       false,
       "Invalid Request"},
      {"null result", {200, R"({"id":1,"jsonrpc":"2.0","result":null})"}, false, "unexpected result null"},
      {"success false", {200, R"({"id":1,"jsonrpc":"2.0","result":{"success":false}})"}, false, "unexpected result"},
      {"no result", {200, R"({"id":1,"jsonrpc":"2.0"})"}, false, "no result"},
      {"html", {200, "<html>maintenance</html>", "text/html"}, false, "error decoding response body"},
      {"empty", {200, ""}, false, "error decoding response body"},
      {"server error", {500, "boom", "text/plain"}, false, prefix + "500 Internal Server Error"},
  };
}

TEST_F(NftManagerTest, WriteRepliesCountOnlyWhenTheNodeConfirms) {
  auto m = make(node_.url());
  node_.result("orvo_getUserNFTs", "[]");
  struct Op {
    const char* method;
    std::string prefix;
    std::function<orvochain_fullnode_wallet::NftResult<void>()> run;
  };
  // The three write methods run against the same nine answers; the answer is set per method, so
  // those of the other methods stay unchanged.
  const Op ops[] = {
      {"orvo_mintNFT", "NFT minting failed: ", [&] { return m.mint_nft_via_rpc("0xc", 1, "local://x", kOwner, std::nullopt); }},
      {"orvo_transferNFT", "NFT transfer failed: ", [&] { return m.transfer_nft("0xc", kOwner, "0x22", 1); }},
      {"orvo_burnNFT", "NFT burn failed: ", [&] { return m.burn_nft("0xc", 1, kOwner); }},
  };
  for (const auto& op : ops) {
    for (const auto& c : write_cases(op.prefix)) {
      SCOPED_TRACE(std::string(op.method) + ": " + c.name);
      node_.answer(op.method, c.answer);
      // The number of list requests before the call; a failed write must not add to it.
      const int refreshes_before = node_.calls("orvo_getUserNFTs");
      auto r = op.run();
      EXPECT_EQ(r.has_value(), c.ok);
      if (!c.ok) {
        ASSERT_FALSE(r.has_value());
        EXPECT_THAT(r.error().message(), HasSubstr(c.error));
        // A body that is not JSON is named by the decoder alone; every other
        // failure names the operation.
        if (r.error().kind() != NftError::Kind::decode) {
          EXPECT_THAT(r.error().message(), ::testing::StartsWith(op.prefix));
        }
        EXPECT_EQ(node_.calls("orvo_getUserNFTs"), refreshes_before) << "no list is refreshed after a failure";
      }
    }
  }
  // Transfer refreshes the sender's, then the recipient's list; burn only the owner's.
  node_.result("orvo_transferNFT", R"({"success":true})");
  node_.result("orvo_burnNFT", R"({"success":true})");
  const int before = node_.calls("orvo_getUserNFTs");
  ASSERT_TRUE(m.transfer_nft("0xc", kOwner, "0x22", 1).has_value());
  // Two list requests, one for kOwner and one for 0x22; the recipient's list lands in the cache.
  EXPECT_EQ(node_.calls("orvo_getUserNFTs"), before + 2);
  EXPECT_TRUE(m.cached_user_nfts("0x22").has_value());
  ASSERT_TRUE(m.burn_nft("0xc", 1, "0x33").has_value());
  // Burn adds a single request, for 0x33, the owner named in the call.
  EXPECT_EQ(node_.calls("orvo_getUserNFTs"), before + 3);
  EXPECT_TRUE(m.cached_user_nfts("0x33").has_value());
}

// Whatever answers on the node's port, a write's answer in every hostile shape:
// one longer than an answer to a write can be, or whose document would take
// more memory than it ever needs, fails the write naming its source; the
// longest answer a write may get still counts.
TEST_F(NftManagerTest, WriteAnswersOfEveryShapeStayWithinWhatAnAnswerCanBe) {
  using orvochain_fullnode_wallet::nft_manager::kMaxWriteReplyBytes;
  using orvochain_fullnode_wallet::nft_manager::kMaxWriteReplyDocumentBytes;
  // Serves each shape from hostile_shapes; the limits are the manager's own constants, so the
  // expected messages follow whatever they are set to.
  orvo_test::HostileReplyServer hostile;
  auto m = make(hostile.url());
  struct Op {
    const char* name;
    std::function<orvochain_fullnode_wallet::NftResult<void>()> run;
  };
  // Turns a result carrying a value into NftResult<void>, so create_collection fits the same table
  // as the other writes.
  const auto void_of = [](auto r) -> orvochain_fullnode_wallet::NftResult<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  const Op ops[] = {
      {"mint", [&] { return m.mint_nft_via_rpc("0xc", 1, "local://x", kOwner, std::nullopt); }},
      {"collection", [&] { return void_of(m.create_collection("Name", "SYM", "", 5, "", kOwner, 3)); }},
      {"transfer", [&] { return m.transfer_nft_via_rpc("0xc", kOwner, "0x22", 1); }},
      {"burn", [&] { return m.burn_nft_via_rpc("0xc", 1, kOwner); }},
  };
  const std::string too_long = fmt::format("the reply from the node is longer than the {} bytes an answer to a write can be",
                                           kMaxWriteReplyBytes);
  const std::string too_large = fmt::format(
      "the reply from the node would take more than the {} bytes of memory an answer to a write can take once read",
      kMaxWriteReplyDocumentBytes);
  // The reply text is under 200 bytes, so with this padding the whole answer stays under
  // kMaxWriteReplyBytes.
  const std::string pad(kMaxWriteReplyBytes - 200, ' ');
  for (const auto& op : ops) {
    for (const auto& shape : orvo_test::hostile_shapes(kMaxWriteReplyBytes)) {
      SCOPED_TRACE(::testing::Message() << op.name << ", " << shape.name);
      hostile.reply(shape);
      ::testing::internal::CaptureStdout();
      const auto r = op.run();
      (void)::testing::internal::GetCapturedStdout();
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind(), NftError::Kind::decode);
      // Every shape fails as a decode error, and the message says which limit was passed: the byte
      // length, the memory the document would take, or nesting over 128 levels.
      switch (shape.outcome) {
        case orvo_test::HostileOutcome::too_long: EXPECT_EQ(r.error().message(), too_long); break;
        case orvo_test::HostileOutcome::too_large: EXPECT_EQ(r.error().message(), too_large); break;
        case orvo_test::HostileOutcome::too_deep:
          EXPECT_THAT(r.error().message(), HasSubstr("nesting deeper than 128 levels"));
          break;
      }
    }
    SCOPED_TRACE(::testing::Message() << op.name << ", the longest answer");
    // One body fits all four writes: success true serves mint, transfer and burn, and
    // contract_address with transaction_hash serves the collection.
    hostile.reply(R"({"id":1,"jsonrpc":"2.0","result":{"contract_address":"0xa","success":true,"transaction_hash":"0xh"}})" +
                      pad,
                  true);
    ::testing::internal::CaptureStdout();
    const auto r = op.run();
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r.has_value()) << r.error().full_text();
  }
}

TEST_F(NftManagerTest, WriteRequestsCarryTheirParametersInOrder) {
  auto m = make(node_.url());
  node_.result("orvo_transferNFT", R"({"success":true})");
  node_.result("orvo_burnNFT", R"({"success":true})");
  node_.result("orvo_getUserNFTs", "[]");
  // The largest uint64 token id, 18446744073709551615, must appear in the body as its exact
  // digits.
  ASSERT_TRUE(m.transfer_nft_via_rpc("0xC", "0xF", "0xT", 18446744073709551615ull).has_value());
  EXPECT_EQ(node_.last_body(),
            R"({"id":1,"jsonrpc":"2.0","method":"orvo_transferNFT","params":["0xC","0xF","0xT",18446744073709551615]})");
  ASSERT_TRUE(m.burn_nft_via_rpc("0xC", 9, "0xO").has_value());
  // Burn's order is contract, token id, owner, unlike transfer's contract, from, to, token id.
  EXPECT_EQ(node_.last_body(), R"({"id":1,"jsonrpc":"2.0","method":"orvo_burnNFT","params":["0xC",9,"0xO"]})");
}

TEST_F(NftManagerTest, CollectionDeploymentRepliesAreCheckedInFull) {
  struct Case {
    const char* name;
    Answer answer;
    const char* error;
  };
  // A top-level error member fails the deployment even beside a good result and even when it is
  // null; its value is shown as JSON, so text appears in quotes. A result without a string
  // contract_address, or one that is not an object, is reported as missing that member.
  const Case cases[] = {
      {"top-level null error", {200, R"({"error":null,"result":{"contract_address":"0xa","transaction_hash":"0xh"}})"},
       "NFT Collection deployment failed: null"},
      {"top-level text error", {200, R"({"error":"bad"})"}, "NFT Collection deployment failed: \"bad\""},
      {"no result", {200, R"({"id":1,"jsonrpc":"2.0"})"}, "Missing result in response"},
      {"refused in result", {200, R"({"id":1,"result":{"error":"Collection name cannot be empty"}})"},
       "NFT Collection deployment failed: Collection name cannot be empty"},
      {"numeric address", {200, R"({"result":{"contract_address":5,"transaction_hash":"0xh"}})"},
       "Missing contract_address in result"},
      {"no hash", {200, R"({"result":{"contract_address":"0xa"}})"}, "Missing transaction_hash in result"},
      {"result is text", {200, R"({"result":"ok"})"}, "Missing contract_address in result"},
      {"html", {200, "<html></html>", "text/html"}, "error decoding response body"},
      {"not found", {404, "", "text/plain"}, "Collection deployment failed: 404 Not Found"},
  };
  auto m = make(node_.url());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    node_.answer("orvo_deployNFTCollection", c.answer);
    auto r = m.create_collection("Name", "SYM", "desc", 5, "orvo://", kOwner, 3);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().message(), HasSubstr(c.error));
  }
  EXPECT_TRUE(m.cached_collections().empty()) << "nothing is cached after a failure";

  auto down = make(orvo_test::closed_loopback_url());
  // With nothing listening, the message is only the operation's text.
  auto r = down.create_collection("Name", "SYM", "", 5, "", kOwner, 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "Failed to deploy collection");
}

TEST_F(NftManagerTest, CreatedCollectionIsCachedUnderTheNodesAddress) {
  auto m = make(node_.url());
  node_.result("orvo_deployNFTCollection",
               R"({"block_number":1,"contract_address":"0xnode","max_supply":5,"name":" Name ","success":true,"symbol":"SYM","transaction_hash":"0xhash"})");
  ::testing::internal::CaptureStdout();
  auto r = m.create_collection(" Name ", "SYM", "desc", 5, "ipfs://base/", kOwner, 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.has_value()) << r.error().full_text();
  EXPECT_EQ(r->contract_address, "0xnode");
  EXPECT_EQ(r->transaction_hash, "0xhash");
  // Only owner, name, symbol and max supply are sent, in that order, and the name goes untrimmed;
  // description, base URI and the final argument 0 are not in the body.
  EXPECT_EQ(node_.last_body(),
            std::string(R"({"id":1,"jsonrpc":"2.0","method":"orvo_deployNFTCollection","params":[")") + kOwner +
                R"("," Name ","SYM",5]})");
  // The request is also printed in the debug notation that json_debug writes, as the last test
  // checks.
  EXPECT_THAT(out, HasSubstr(std::string(R"(📤 Sending NFT collection deployment request: Object {"id": Number(1), "jsonrpc": String("2.0"), "method": String("orvo_deployNFTCollection"), "params": Array [String(")") +
                             kOwner + R"("), String(" Name "), String("SYM"), Number(5)]})"));
  EXPECT_THAT(out, HasSubstr("✅ NFT Collection deployed! Address: 0xnode, TxHash: 0xhash"));
  EXPECT_THAT(out, HasSubstr("✅ Collection created: 0xnode with tx hash: 0xhash"));

  // The cache entry is built from the call's own arguments plus the node's address; storage_type
  // is 0 here, while collections read from a listing get 2.
  const auto cache = m.cached_collections();
  ASSERT_TRUE(cache.contains("0xnode"));
  const auto& info = cache.at("0xnode");
  EXPECT_TRUE(info.created_locally);
  EXPECT_EQ(info.contract.collection.address, "0xnode");
  EXPECT_EQ(info.contract.collection.name, " Name ");
  EXPECT_EQ(info.contract.collection.description, "desc");
  EXPECT_EQ(info.contract.collection.base_uri, "ipfs://base/");
  EXPECT_EQ(info.contract.collection.owner, kOwner);
  EXPECT_EQ(info.contract.collection.max_supply, std::optional<std::uint64_t>(5));
  EXPECT_EQ(info.contract.collection.storage_type, 0);

  // The chain's version replaces it at the next listing.
  node_.result("orvo_getAllCollections", R"([{"address":"0xnode","name":" Name "}])");
  ASSERT_TRUE(m.get_all_collections().has_value());
  EXPECT_FALSE(m.cached_collections().at("0xnode").created_locally);
}

TEST_F(NftManagerTest, MintWithLocalStorageSendsTheHashOfTheExactDocument) {
  auto m = make(node_.url());
  m.set_storage_provider(StorageProvider::Local);
  node_.result("orvo_mintNFT", R"({"collection":"0xc","owner":"0xo","success":true,"token_id":7,"total_supply":1})");
  const fs::path image = dir_.path() / "image.png";
  // Six bytes including a zero byte, so the file must be written, read and hashed as binary.
  const std::string image_bytes("\x89PNG\0\x01", 6);
  std::ofstream(image, std::ios::binary) << image_bytes;

  std::vector<orvochain_core::NFTAttribute> attributes(2);
  attributes[0].trait_type = "Eyes";
  attributes[0].value = "Blue \"ice\"";
  attributes[1].trait_type = "Level";
  attributes[1].value = "5";
  attributes[1].display_type = "number";
  auto minted = m.mint_nft("0xc", "Näme", "line1\nline2", image, attributes, "0xo", 7);
  ASSERT_TRUE(minted.has_value()) << minted.error().full_text();
  EXPECT_EQ(*minted, 7u);

  const std::string image_uri = "local://" + StorageManager::calculate_hash(image_bytes);
  // The stored document is pretty-printed with two-space indents in a fixed member order, with
  // null for fields not set; any change to this layout changes the hash and so the token URI.
  const std::string document = std::string("{\n") +
                               "  \"name\": \"Näme\",\n"
                               "  \"description\": \"line1\\nline2\",\n"
                               "  \"image\": \"" + image_uri + "\",\n"
                               "  \"attributes\": [\n"
                               "    {\n"
                               "      \"trait_type\": \"Eyes\",\n"
                               "      \"value\": \"Blue \\\"ice\\\"\",\n"
                               "      \"display_type\": null\n"
                               "    },\n"
                               "    {\n"
                               "      \"trait_type\": \"Level\",\n"
                               "      \"value\": \"5\",\n"
                               "      \"display_type\": \"number\"\n"
                               "    }\n"
                               "  ],\n"
                               "  \"external_url\": null,\n"
                               "  \"animation_url\": null,\n"
                               "  \"background_color\": null\n"
                               "}";
  const std::string doc_hash = StorageManager::calculate_hash(document);
  // The document's file name in the store is its own hash.
  std::ifstream stored(store() / doc_hash, std::ios::binary);
  ASSERT_TRUE(stored.good()) << "the document is stored under its own hash";
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), document);

  auto body = orvochain_core::parse_json(node_.last_body());
  ASSERT_TRUE(body.has_value());
  const Json& params = (*body)["params"];
  // Mint sends five parameters: contract, token id, metadata URI, owner, then the metadata object
  // itself.
  ASSERT_EQ(params.size(), 5u);
  EXPECT_EQ(params[0], "0xc");
  EXPECT_EQ(params[1].get<std::uint64_t>(), 7u);
  EXPECT_EQ(params[2], "local://" + doc_hash);
  EXPECT_EQ(params[3], "0xo");
  // The metadata in the request is compact with sorted keys, unlike the pretty stored copy, but
  // holds the same values.
  EXPECT_EQ(orvochain_core::dump_compact(params[4]),
            R"({"animation_url":null,"attributes":[{"display_type":null,"trait_type":"Eyes","value":"Blue \"ice\""},)"
            R"({"display_type":"number","trait_type":"Level","value":"5"}],"background_color":null,)"
            R"("description":"line1\nline2","external_url":null,"image":")" + image_uri + R"(","name":"Näme"})");

  // Same inputs, same document bytes, same URI.
  ASSERT_TRUE(m.mint_nft("0xc", "Näme", "line1\nline2", image, attributes, "0xo", 8).has_value());
  auto again = orvochain_core::parse_json(node_.last_body());
  // The same inputs give the same document bytes, so the same hash and URI.
  EXPECT_EQ((*again)["params"][2], "local://" + doc_hash);
}

TEST_F(NftManagerTest, MintWithoutImageUploadsNoFileAndLeavesImageEmpty) {
  auto m = make(node_.url());
  m.set_storage_provider(StorageProvider::Local);
  node_.result("orvo_mintNFT", R"({"success":true})");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(m.mint_nft("0xc", "N", "", std::nullopt, {}, "0xo", 1).has_value());
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Without an image only the metadata upload is printed; the image field is empty text and
  // attributes an empty array.
  EXPECT_THAT(out, ::testing::Not(HasSubstr("📤 Uploading file to")));
  EXPECT_THAT(out, HasSubstr("📤 Uploading metadata to Local"));
  auto body = orvochain_core::parse_json(node_.last_body());
  EXPECT_EQ((*body)["params"][4]["image"], "");
  EXPECT_EQ((*body)["params"][4]["attributes"], Json::array());
}

TEST_F(NftManagerTest, UnusableImagesFailBeforeAnythingIsStoredOrSent) {
  // Images are limited to 64 bytes here, so the 65-byte file is one byte over.
  auto m = make(node_.url(), /*max_content=*/64);
  m.set_storage_provider(StorageProvider::Local);
  const fs::path empty = dir_.path() / "empty.png";
  std::ofstream(empty, std::ios::binary).flush();
  const fs::path big = dir_.path() / "big.png";
  std::ofstream(big, std::ios::binary) << std::string(65, 'x');
  struct Case {
    const char* name;
    fs::path path;
    NftError::Kind kind;
  };
  // A missing path and a folder are I/O errors, an empty file is invalid input, and a file over
  // the limit is too large.
  const Case cases[] = {
      {"missing", dir_.path() / "nope.png", NftError::Kind::io},
      {"folder", dir_.path(), NftError::Kind::io},
      {"empty", empty, NftError::Kind::invalid_input},
      {"too large", big, NftError::Kind::too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = m.mint_nft("0xc", "N", "", c.path, {}, "0xo", 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind);
  }
  // Each failure comes before any request or storage: the node saw no mint and the store folder is
  // empty.
  EXPECT_EQ(node_.calls("orvo_mintNFT"), 0);
  EXPECT_TRUE(fs::is_empty(store()));
}

TEST_F(NftManagerTest, ProviderSwitchChangesTheNextUpload) {
  auto m = make(node_.url());
  // OrvoNative is the provider until set_storage_provider changes it.
  EXPECT_EQ(m.storage_provider(), StorageProvider::OrvoNative);
  node_.result("orvo_mintNFT", R"({"success":true})");
  m.set_storage_provider(StorageProvider::Arweave);
  EXPECT_EQ(m.storage_provider(), StorageProvider::Arweave);
  ASSERT_TRUE(m.mint_nft("0xc", "N", "", std::nullopt, {}, "0xo", 1).has_value());
  auto body = orvochain_core::parse_json(node_.last_body());
  EXPECT_THAT((*body)["params"][2].get<std::string>(), ::testing::StartsWith("ar://"));
}

TEST(NftJsonDebug, WritesTheDebugNotation) {
  auto v = orvochain_core::parse_json(R"({"b":[true,false,null,1.5,-2],"a":"q\"\n"})");
  ASSERT_TRUE(v.has_value());
  // Keys come out in sorted order, and each value is tagged with its kind: String, Array, Bool,
  // Null or Number.
  EXPECT_EQ(orvochain_fullnode_wallet::nft_manager::json_debug(*v),
            R"(Object {"a": String("q\"\n"), "b": Array [Bool(true), Bool(false), Null, Number(1.5), Number(-2)]})");
}

}  // namespace
