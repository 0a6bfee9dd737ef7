/*
 * Tests how the node reads and writes its peer records. The records are the peer cache it stores
 * on disk, the registry's reply, the static peer-list reply and the public-IP echo reply. Cache
 * text goes straight to decode_cached_peers. Reply text goes through the local decode helper,
 * which parses it with the node's record options and hands the document to a reader. Each reader
 * is run over a table of accepted and refused texts, including the positional array form of each
 * record.
 */
#include "node/peer_records.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "node/detail/json_record.hpp"

namespace {

using namespace orvochain_fullnode_wallet::peer_discovery;

// A reply's text read as the node reads it (nesting bounded, a key twice
// refused), then its record.
template <class Read>
auto decode(std::string_view text, Read read) -> decltype(read(orvochain_core::Json())) {
  // A parse failure returns early with the parser's error, so the reader only ever sees a whole
  // document; the reader's error type must be constructible from that error.
  auto document = orvochain_core::parse_json(text, orvochain_fullnode_wallet::detail::record_parse_options());
  if (!document) return std::unexpected(document.error());
  return read(*document);
}

TEST(PeerCacheFormat, WritesItsFixedLayout) {
  // Fields in order: peers, last_updated, version; the expected text shows the writer keeps that
  // key order, uses two-space indentation and adds no trailing newline.
  CachedPeers cache{{"http://a:1", "https://b/rpc"}, 1765000000, 1};
  EXPECT_EQ(encode_cached_peers(cache),
            "{\n"
            "  \"peers\": [\n"
            "    \"http://a:1\",\n"
            "    \"https://b/rpc\"\n"
            "  ],\n"
            "  \"last_updated\": 1765000000,\n"
            "  \"version\": 1\n"
            "}");
  // An empty peer list is written inline as [] rather than as an opened and closed bracket on
  // separate lines.
  EXPECT_EQ(encode_cached_peers(CachedPeers{{}, 5, 1}),
            "{\n  \"peers\": [],\n  \"last_updated\": 5,\n  \"version\": 1\n}");

  // What is written reads back; text with quotes and control characters is escaped.
  CachedPeers odd{{"http://x/\"q\"\n"}, 7, 1};
  // Only peers and last_updated are compared after the round trip, which requires the quote and
  // line feed in the URL to have been escaped and restored.
  auto back = decode_cached_peers(encode_cached_peers(odd));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->peers, odd.peers);
  EXPECT_EQ(back->last_updated, 7u);
}

// Unknown keys are ignored, while version must fit 32 bits: 4294967295 passes and 4294967296
// fails. The array form is positional and needs exactly three elements, and surrounding whitespace
// is allowed but trailing text is not.
TEST(PeerCacheFormat, ReaderAcceptsAndRefuses) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
  } cases[] = {
      {"plain", R"({"peers":["a"],"last_updated":1,"version":1})", true},
      {"extra key", R"({"peers":[],"last_updated":1,"version":1,"note":{"x":[1,2]}})", true},
      {"version 0", R"({"peers":[],"last_updated":1,"version":0})", true},
      {"version 2^32-1", R"({"peers":[],"last_updated":1,"version":4294967295})", true},
      {"array form", R"([["a"],1,1])", true},
      {"surrounding blanks", " \n{\"peers\":[],\"last_updated\":1,\"version\":1}\t\r\n", true},
      {"no version", R"({"peers":[],"last_updated":1})", false},
      {"version 2^32", R"({"peers":[],"last_updated":1,"version":4294967296})", false},
      {"negative time", R"({"peers":[],"last_updated":-1,"version":1})", false},
      {"peer not text", R"({"peers":[1],"last_updated":1,"version":1})", false},
      {"duplicate key", R"({"peers":[],"peers":[],"last_updated":1,"version":1})", false},
      {"trailing text", R"({"peers":[],"last_updated":1,"version":1} x)", false},
      {"short array", R"([["a"],1])", false},
      {"long array", R"([["a"],1,1,1])", false},
      {"not an object", R"("peers")", false},
      {"html", "<html><body>502 Bad Gateway</body></html>", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only acceptance is checked in the loop; the exact error texts for two of the refusals are
    // pinned below.
    EXPECT_EQ(decode_cached_peers(c.text).has_value(), c.ok);
  }
  auto wrong = decode_cached_peers("\"x\"");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), "invalid type: string \"x\", expected struct CachedPeers");
  EXPECT_EQ(decode_cached_peers(R"({"peers":[],"last_updated":1})").error(), "missing field `version`");
}

TEST(RegistryReply, DecodesAndBuildsPeerUrls) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::vector<std::string>> urls;  // empty: undecodable
  } cases[] = {
      {"empty object", "{}", std::vector<std::string>{}},
      {"success false still counts", R"({"success":false,"peers":["http://p:1"]})",
       std::vector<std::string>{"http://p:1"}},
      {"peers then registered", R"({"registered_peers":[{"ip":"1.2.3.4","port":9}],"peers":["http://p:1"]})",
       std::vector<std::string>{"http://p:1", "http://1.2.3.4:9"}},
      {"no port means 12345", R"({"registered_peers":[{"ip":"1.2.3.4","name":"n","version":"v"}]})",
       std::vector<std::string>{"http://1.2.3.4:12345"}},
      {"null port means 12345", R"({"registered_peers":[{"ip":"h","port":null}]})",
       std::vector<std::string>{"http://h:12345"}},
      {"port 0 stays 0", R"({"registered_peers":[{"ip":"h","port":0}]})", std::vector<std::string>{"http://h:0"}},
      {"peers null", R"({"peers":null,"success":null})", std::vector<std::string>{}},
      {"array forms", R"([true,["http://p:1"],[["h",80],["g",null,"name","1.0"]]])",
       std::vector<std::string>{"http://p:1", "http://h:80", "http://g:12345"}},
      {"array without registered peers", R"([null,null])", std::vector<std::string>{}},
      {"entry without ip", R"({"registered_peers":[{"port":1}]})", std::nullopt},
      {"registered_peers null", R"({"registered_peers":null})", std::nullopt},
      {"port too large", R"({"registered_peers":[{"ip":"h","port":65536}]})", std::nullopt},
      {"port negative", R"({"registered_peers":[{"ip":"h","port":-1}]})", std::nullopt},
      {"success not boolean", R"({"success":"yes"})", std::nullopt},
      {"array missing peers element", R"([true])", std::nullopt},
      {"registry peer array too short", R"([null,null,[["h"]]])", std::nullopt},
      {"duplicate key", R"({"peers":[],"peers":["x"]})", std::nullopt},
      {"html error page", "<!DOCTYPE html><title>oops</title>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode(c.text, read_peer_registry_response);
    // On a mismatch the decode error is streamed so the failing case shows why it was refused.
    ASSERT_EQ(r.has_value(), c.urls.has_value()) << (r ? "" : r.error());
    if (r) {
      EXPECT_EQ(registry_peer_urls(*r), *c.urls);
    }
  }
}

TEST(StaticListAndEchoReplies, Decode) {
  // Static lists treat a missing peers key as empty but refuse null, which differs from the
  // registry reply's null handling.
  EXPECT_TRUE(decode("{}", read_static_peers_response)->peers.empty());
  EXPECT_TRUE(decode("[]", read_static_peers_response)->peers.empty());
  EXPECT_EQ(decode(R"({"peers":["a","b"],"x":1})", read_static_peers_response)->peers,
            (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(decode(R"({"peers":null})", read_static_peers_response).has_value());
  EXPECT_FALSE(decode(R"({"peers":"a"})", read_static_peers_response).has_value());

  // The echo reply is either an object with a string ip or a one-element array; bare unquoted text
  // is not JSON and fails at the parse.
  EXPECT_EQ(decode(R"({"ip":"203.0.113.9"})", read_ipify_response)->ip, "203.0.113.9");
  EXPECT_EQ(decode(R"(["203.0.113.9"])", read_ipify_response)->ip, "203.0.113.9");
  EXPECT_FALSE(decode("{}", read_ipify_response).has_value());
  EXPECT_FALSE(decode(R"({"ip":7})", read_ipify_response).has_value());
  EXPECT_FALSE(decode("203.0.113.9", read_ipify_response).has_value());
}

}  // namespace
