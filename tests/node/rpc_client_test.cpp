/*
 * Tests the JSON-RPC client functions against a loopback HTTP server whose reply each case sets.
 * CannedPeer keeps a status and body under a mutex. Its POST handler records the request body and
 * Content-Type, then answers with the canned reply. Each test sets a reply and then calls
 * rpc_call_value or the typed rpc_call through a client built just for that call. The tests cover
 * the caller's reply-size limit reported in ReplySize, the exact request text, how replies map to
 * results or error messages, transport failures, and typed reading of blockchain info.
 */
#include "node/rpc_client.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "support/loopback_http.hpp"

namespace {

using namespace orvochain_fullnode_wallet::rpc_client;
using orvochain_core::Json;
using namespace std::chrono_literals;

// A JSON-RPC "peer" whose reply (status and body) each case sets.
class CannedPeer {
 public:
  CannedPeer() {
    srv_.server().Post("/", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on the server's thread, so every field it reads or writes is taken under
      // m_, the same lock that reply and the getters use.
      std::lock_guard lock(m_);
      last_body_ = req.body;
      last_type_ = req.get_header_value("Content-Type");
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    // The route is registered before the server starts.
    srv_.start();
  }
  // A new reply applies to the next request the handler serves.
  void reply(int status, std::string body) {
    std::lock_guard lock(m_);
    status_ = status;
    body_ = std::move(body);
  }
  std::string last_body() {
    std::lock_guard lock(m_);
    return last_body_;
  }
  std::string last_type() {
    std::lock_guard lock(m_);
    return last_type_;
  }
  std::string url() const { return srv_.url("/"); }

 private:
  orvo_test::LoopbackHttpServer srv_;
  std::mutex m_;
  // Until reply is called, the peer answers 200 with an empty body.
  int status_ = 200;
  std::string body_;
  std::string last_body_, last_type_;
};

// Each call builds its own client with a two-second request timeout.
orvo_platform::HttpClient client() {
  orvo_platform::HttpClientOptions o;
  o.request_timeout = 2s;
  return *orvo_platform::HttpClient::create(o);
}

// With a limit of its own, a reply that would take more than it (its text, or
// its text with the document read from it) is told apart as cut (asked again
// with more room, it arrives); within the limit its size is told. A reply
// over the client's cap is no cut: more room would not help.
TEST(RpcClient, AReplyLongerThanTheCallersLimitIsCut) {
  CannedPeer peer;
  // The body is the 5000-character pad plus a short JSON-RPC envelope, so it is a little over 5000
  // bytes.
  const std::string body = R"({"jsonrpc":"2.0","id":1,"result":{"pad":")" + std::string(5000, 'p') + R"("}})";
  peer.reply(200, body);
  // A limit of 1000 is below the text's own size, so the call fails and cut is set.
  ReplySize small{.limit = 1000};
  auto cut = rpc_call_value(client(), peer.url(), "m", Json::array(), &small);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(small.cut);

  // The limit covers what the text becomes as well: room for the text alone is not enough.
  ReplySize text_only{.limit = body.size()};
  auto unread = rpc_call_value(client(), peer.url(), "m", Json::array(), &text_only);
  ASSERT_FALSE(unread);
  EXPECT_TRUE(text_only.cut);
  EXPECT_EQ(unread.error().message,
            "error decoding response body: a reply of " + std::to_string(body.size()) + " bytes would take more than " +
                std::to_string(body.size()) + " bytes of memory once read");

  // 64 << 10 is 65536 bytes, enough for the text and its document: bytes is the text length and
  // peak is larger.
  ReplySize room{.limit = 64u << 10};
  auto whole = rpc_call_value(client(), peer.url(), "m", Json::array(), &room);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_FALSE(room.cut);
  EXPECT_EQ(room.bytes, body.size());
  EXPECT_GT(room.peak, body.size());
  EXPECT_LE(room.peak, room.limit);
  EXPECT_EQ((*whole)["pad"], std::string(5000, 'p'));
  // At its peak the text and the document are there together: both count.
  EXPECT_GT(room.document, 5000u);
  // The peak is the text plus the document. One byte less than the peak is cut and exactly the
  // peak passes, so a total equal to the limit is allowed.
  EXPECT_EQ(room.peak, room.bytes + room.document);
  ReplySize just_short{.limit = room.peak - 1};
  EXPECT_FALSE(rpc_call_value(client(), peer.url(), "m", Json::array(), &just_short));
  EXPECT_TRUE(just_short.cut);
  ReplySize just_enough{.limit = room.peak};
  EXPECT_TRUE(rpc_call_value(client(), peer.url(), "m", Json::array(), &just_enough));

  // Here the cap belongs to the client and the ReplySize keeps its defaults. The call fails, yet
  // cut stays false, because more room from the caller would not help.
  orvo_platform::HttpClientOptions capped;
  capped.max_body_bytes = 1000;
  ReplySize any;
  auto too_large = rpc_call_value(*orvo_platform::HttpClient::create(capped), peer.url(), "m", Json::array(), &any);
  ASSERT_FALSE(too_large);
  EXPECT_FALSE(any.cut);
}

TEST(RpcClient, RequestBodyIsSortedCompactAndUsesIdOne) {
  CannedPeer peer;
  peer.reply(200, R"({"jsonrpc":"2.0","id":1,"result":{"height":3}})");
  auto r = rpc_call_value(client(), peer.url(), "orvo_getBlockByNumber", Json::array({Json(0)}));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  // The sent text has its keys in alphabetical order, no spaces, id 1, and Content-Type
  // application/json. rpc_request_body builds the same text without making a call.
  EXPECT_EQ(peer.last_body(), R"({"id":1,"jsonrpc":"2.0","method":"orvo_getBlockByNumber","params":[0]})");
  EXPECT_EQ(peer.last_type(), "application/json");
  EXPECT_EQ((*r)["height"], Json(3));
  EXPECT_EQ(rpc_request_body("orvo_getBlockchainInfo", Json::array()),
            R"({"id":1,"jsonrpc":"2.0","method":"orvo_getBlockchainInfo","params":[]})");
}

TEST(RpcClient, ReplyOutcomes) {
  CannedPeer peer;
  struct Case {
    const char* name;
    int status;
    std::string body;
    // When result is empty, a failure is expected and error only needs to appear somewhere in its
    // message.
    std::optional<Json> result;  // absent: failure with `error`
    std::string error;
  } cases[] = {
      {"plain result", 200, R"({"jsonrpc":"2.0","id":1,"result":7})", Json(7), ""},
      {"odd id, no jsonrpc", 200, R"({"id":"zz","result":[1]})", Json::array({Json(1)}), ""},
      {"array form", 200, R"([{"a":1},null])", Json::object({{"a", 1}}), ""},
      {"null error beside result", 200, R"({"result":true,"error":null})", Json(true), ""},
      {"error and result", 200, R"({"result":1,"error":{"code":-32000,"message":"boom"}})", std::nullopt,
       "RPC error -32000: boom"},
      // The peer's words keep their place in the fixed text: escaped, not quoted.
      {"error with a line feed", 200, R"({"error":{"code":-32601,"message":"no \"such\"\nmethod\u001b[31m"}})",
       std::nullopt, "RPC error -32601: no \"such\"\\nmethod\\u001b[31m"},
      {"null result", 200, R"({"jsonrpc":"2.0","id":1,"result":null})", std::nullopt,
       "RPC response contained no result"},
      {"no result", 200, R"({"jsonrpc":"2.0","id":1})", std::nullopt, "RPC response contained no result"},
      {"status 500 with a valid reply", 500, R"({"result":1})", std::nullopt,
       "failed with status 500 Internal Server Error"},
      {"status without a reason phrase", 499, R"({"result":1})", std::nullopt,
       "failed with status 499 <unknown status code>"},
      {"trailing text", 200, R"({"result":1} {)", std::nullopt, "error decoding response body"},
      {"error without message", 200, R"({"error":{"code":1}})", std::nullopt,
       "error decoding response body: \"missing field `message`\""},
      {"duplicate key", 200, R"({"result":1,"result":2})", std::nullopt, "error decoding response body"},
      {"html page", 200, "<html>Bad Gateway</html>", std::nullopt, "error decoding response body"},
      {"not an object", 200, R"("hello")", std::nullopt,
       "invalid type: string \\\"hello\\\", expected struct RpcResponse"},
      {"one-element array", 200, R"([1])", std::nullopt, "expected struct RpcResponse with 2 elements"},
  };
  // Matching is by substring. For example, the status-500 case checks only the status text, and
  // the full message form is checked after the loop; a 500 fails even when its body holds a valid
  // result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer.reply(c.status, c.body);
    auto r = rpc_call_value(client(), peer.url(), "m", Json::array());
    if (c.result) {
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(*r, *c.result);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
    }
  }
  peer.reply(500, "{}");
  EXPECT_EQ(rpc_call_value(client(), peer.url(), "m", Json::array()).error().message,
            "RPC call to " + peer.url() + " failed with status 500 Internal Server Error");
}

TEST(RpcClient, TransportFailuresPassThrough) {
  // A closed loopback port fails while sending. The silent listener takes the connection but never
  // answers, so the 200 ms request timeout ends the call.
  auto closed = rpc_call_value(client(), orvo_test::closed_loopback_url("/"), "m", Json::array());
  ASSERT_FALSE(closed.has_value());
  EXPECT_NE(closed.error().message.find("error sending request"), std::string::npos);

  orvo_test::SilentListener silent;
  orvo_platform::HttpClientOptions quick;
  quick.request_timeout = 200ms;
  auto timed_out = rpc_call_value(*orvo_platform::HttpClient::create(quick), silent.url(), "m", Json::array());
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_NE(timed_out.error().message.find("timed out"), std::string::npos);
}

TEST(RpcClient, TypedCallReadsRemoteBlockchainInfo) {
  CannedPeer peer;
  // The reader is wrapped in a std::function and passed to rpc_call as the converter for the
  // decoded result.
  const std::function<std::expected<RemoteBlockchainInfo, std::string>(const Json&)> read =
      read_remote_blockchain_info;
  // Objects ignore extra fields. Arrays are read by position with height first and at most three
  // elements. A peer's string in a reason is escaped, and a long one is shortened and ends with
  // "...".
  struct Case {
    std::string result;
    std::optional<std::uint64_t> height;
    std::string error;
  } cases[] = {
      {R"({"difficulty":1,"height":41,"total_blocks":42})", 41, ""},
      {R"({"height":5,"extra":"x"})", 5, ""},
      {R"([9])", 9, ""},
      {R"([9,1,10])", 9, ""},
      {R"({"total_blocks":3})", std::nullopt, "missing field `height`"},
      {R"([])", std::nullopt, "invalid length 0, expected struct RemoteBlockchainInfo with 3 elements"},
      {R"([1,2,3,4])", std::nullopt, "invalid length 4, expected fewer elements in array"},
      {R"("x")", std::nullopt, "invalid type: string \"x\", expected struct RemoteBlockchainInfo"},
      {R"({"height":-1})", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {R"({"height":1.5})", std::nullopt, "invalid type: floating point `1.5`, expected u64"},
      // A peer's text in the reason is escaped and cut, as outside text in a line.
      {"{\"height\":\"\xc2\x9b" "2J\x7f\\\"\"}", std::nullopt,
       R"(invalid type: string "\u009b2J\u007f\"", expected u64)"},
      {R"(["\u2028)" + std::string(300, 'x') + R"("])", std::nullopt,
       R"(invalid type: string "\u2028)" + std::string(197, 'x') + R"("..., expected u64)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    peer.reply(200, std::string(R"({"jsonrpc":"2.0","id":1,"result":)") + c.result + "}");
    // rpc_call decodes the JSON-RPC envelope, then hands only the result value to the reader.
    auto r = rpc_call<RemoteBlockchainInfo>(client(), peer.url(), "orvo_getBlockchainInfo", Json::array(), read);
    if (c.height) {
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(r->height, *c.height);
    } else {
      ASSERT_FALSE(r.has_value());
      // The comparison is exact: a reader's failure comes back as its own text, with no prefix
      // such as the "RPC call to" form used for status failures.
      EXPECT_EQ(r.error().message, c.error);  // the reader's text, no added context
    }
  }
}

}  // namespace
