#include "rpc/request_reader.hpp"

#include <gtest/gtest.h>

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
