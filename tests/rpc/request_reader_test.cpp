#include "rpc/request_reader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using orvochain_fullnode_wallet::rpc::RequestReader;

// Feeds the pieces one append each; returns after which piece (1-based) the
// request became complete, 0 when it never did.
std::size_t complete_after(const std::vector<std::string>& pieces, std::size_t limit = 16384) {
  RequestReader reader(limit);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (reader.append(pieces[i])) return i + 1;
  }
  return 0;
}

TEST(RequestReader, DecidesCompletenessAcrossReads) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::size_t want;
  };
  const std::string body = R"({"method":"x"})";
  const std::string head = "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  const Case cases[] = {
      {"raw object in one read", {body}, 1},
      {"raw object split", {R"({"meth)", R"(od":"x"})"}, 2},
      {"braces inside strings do not count", {R"({"a":"}{\"}")", "}"}, 2},
      {"nested object", {R"({"a":{"b":[1,)", "2]}", "}"}, 3},
      {"raw non-object is complete at once", {"42"}, 1},
      {"raw junk is complete at once", {"\x01\x02"}, 1},
      {"leading blanks then object", {"  \n", "{}"}, 2},
      {"method-word prefix waits", {"G", "E", "T / HTTP/1.1\r\n\r\n"}, 3},
      {"lower-case get is raw", {"get / HTTP/1.1\r\n"}, 1},
      {"http head without body length", {"GET / HTTP/1.1\r\nHost: x\r\n", "\r\n"}, 2},
      {"blank line split across reads", {"GET / HTTP/1.1\r\n\r", "\n"}, 2},
      {"post head then body", {head, body}, 2},
      {"post body in pieces", {head + "{\"meth", "od\":\"x\"}"}, 2},
      {"post without content-length ends at the head", {"POST / HTTP/1.1\r\n\r\n"}, 1},
      {"content-length header in any case", {"POST / HTTP/1.1\r\ncontent-LENGTH:  3\r\n\r\n", "{}", " "}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(complete_after(c.pieces), c.want);
  }
}

// Whether a request is complete, and with which bytes, does not depend on how
// its bytes arrive: whole, byte by byte, or split where the head ends. An HTTP
// body ends at its Content-Length; bytes past it are not the request's.
TEST(RequestReader, TheRequestIsTheSameHoweverItsBytesArrive) {
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"orvo_getBlockchainInfo","params":[]})";
  auto post = [](std::string_view headers) { return "POST / HTTP/1.1\r\nHost: a\r\n" + std::string(headers) + "\r\n"; };
  auto length = [](std::size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; };
  struct Case {
    const char* name;
    std::string head;
    std::string body;
    std::optional<std::string> request;  // what the reader holds once complete; none: it waits for more
  };
  const Case cases[] = {
      {"body as long as declared", post(length(body.size())), body, post(length(body.size())) + body},
      {"a whole request behind a length of 10", post(length(10)), body, post(length(10)) + body.substr(0, 10)},
      {"a second request past the body", post(length(body.size())), body + body, post(length(body.size())) + body},
      {"a length of 0", post(length(0)), body, post(length(0))},
      {"fewer bytes than declared", post(length(body.size() + 1)), body, std::nullopt},
      // Refused at the head, with none of the body.
      {"two lengths", post(length(10) + length(body.size())), body, post(length(10) + length(body.size()))},
      {"a length that is no number", post("Content-Length: -1\r\n"), body, post("Content-Length: -1\r\n")},
      {"a chunked body", post("Transfer-Encoding: chunked\r\n"), "4\r\n{}{}\r\n0\r\n\r\n",
       post("Transfer-Encoding: chunked\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sent = c.head + c.body;
    std::vector<std::string> bytewise;
    for (char ch : sent) bytewise.emplace_back(1, ch);
    const std::vector<std::vector<std::string>> splits = {{sent}, bytewise, {c.head, c.body}};
    for (const auto& pieces : splits) {
      SCOPED_TRACE(pieces.size());
      RequestReader reader;
      for (const auto& piece : pieces) {
        if (reader.append(piece)) break;
        // A read after the head takes no byte past the declared body.
        if (c.request && reader.http_head()) {
          EXPECT_EQ(reader.room(), c.request->size() - reader.size());
        }
      }
      EXPECT_EQ(reader.complete(), c.request.has_value());
      if (c.request) {
        EXPECT_EQ(reader.bytes(), *c.request);
      }
    }
  }
}

TEST(RequestReader, StopsAtTheLimit) {
  RequestReader reader(16);
  EXPECT_FALSE(reader.append("{\"a\":\"0123"));
  EXPECT_TRUE(reader.append("456789abcdef"));  // only 6 of these bytes fit
  EXPECT_EQ(reader.size(), 16u);
  EXPECT_EQ(reader.room(), 0u);
  EXPECT_EQ(reader.bytes(), "{\"a\":\"0123456789");

}

// A head that declares more body than the limit leaves room for ends the
// request at once: waiting for the body could only end in a cut request.
TEST(RequestReader, RefusesADeclaredBodyBeyondTheLimitAtTheHead) {
  struct Case {
    const char* name;
    std::string head;
    bool over;
  };
  const std::string start = "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: ";
  // With a limit of 100, a head of start + 2 digits + 4 bytes leaves this much for the body.
  const std::size_t room = 100 - (start.size() + 2 + 4);
  const Case cases[] = {
      {"body that just fits", start + std::to_string(room) + "\r\n\r\n", false},
      {"one byte more", start + std::to_string(room + 1) + "\r\n\r\n", true},
      {"far beyond 64 bits", start + "99999999999999999999999\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestReader reader(100);
    EXPECT_EQ(reader.append(c.head + "{"), c.over);
    EXPECT_EQ(reader.over_limit(), c.over);
    // No interim answer invites a body that would be refused.
    EXPECT_EQ(reader.take_continue_request(), !c.over);
  }
}

TEST(RequestReader, AsksForContinueOnceWhileTheBodyIsMissing) {
  RequestReader reader;
  EXPECT_FALSE(reader.append("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  EXPECT_TRUE(reader.take_continue_request());
  EXPECT_FALSE(reader.take_continue_request());
  EXPECT_TRUE(reader.append("{}"));

  // The body already came with the head: nothing to ask for.
  RequestReader eager;
  EXPECT_TRUE(eager.append("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n{}"));
  EXPECT_FALSE(eager.take_continue_request());
}

TEST(RequestReader, ExposesTheHttpHead) {
  RequestReader reader;
  EXPECT_TRUE(reader.append("POST / HTTP/1.1\r\nOrigin: http://example.test\r\nContent-Length: 2\r\n\r\n{}"));
  ASSERT_TRUE(reader.http_head().has_value());
  EXPECT_TRUE(reader.http_head()->ends_with("\r\n\r\n"));
  RequestReader raw;
  EXPECT_TRUE(raw.append("{}"));
  EXPECT_FALSE(raw.http_head().has_value());
}

}  // namespace
