/*
 * Checks how raw socket text is sorted into plain JSON, HTTP requests of various methods and
 * framing faults, and what response text each one yields. answer_request takes the text, a peer
 * address and a RequestProcessor. A Recorder stands in for the dispatcher, so each case shows both
 * the bytes sent back and exactly which texts were dispatched. frame_request and finish_answer
 * split that path in two, letting a test mark the body as over the limit or pass an answer held
 * behind a shared pointer. header_value is checked on its own for name matching and line endings.
 */
#include "rpc/http_framing.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rpc_test_support.hpp"

namespace {

using namespace orvochain_fullnode_wallet::rpc;
using namespace std::string_literals;
using orvo_rpc_test::head_for;

// The body that every non-POST HTTP method gets back; head_for(size) builds the matching response
// head.
const std::string kServiceInfo =
    R"({"methods":["orvo_getBlockchainInfo","orvo_getBlockByNumber","chain_getHeight","chain_getBlocks",)"
    R"("chain_getBalance"],"service":"OrvoChain RPC","status":"ok","version":"1.0.0"})";

// Records what reached the dispatcher and answers a marker.
struct Recorder {
  // Each text the processor was called with, in order; empty means nothing was dispatched.
  std::vector<std::string> seen;
  RequestProcessor processor() {
    // Captures this, so the Recorder must outlive the returned processor; every call answers
    // ANSWER, six bytes, hence head_for(6) below.
    return [this](std::string_view text) {
      seen.emplace_back(text);
      return std::string("ANSWER");
    };
  }
};

TEST(HttpFraming, AnswersEachKindOfRequest) {
  // A JSON-RPC parse error with a null id, sent when a POST has no body left after trimming.
  const std::string empty_body_error =
      R"({"error":{"code":-32700,"message":"Empty request body"},"id":null,"jsonrpc":"2.0"})";
  // Same code, sent when the HTTP head itself cannot be framed.
  const std::string format_error =
      R"({"error":{"code":-32700,"message":"Invalid HTTP request format"},"id":null,"jsonrpc":"2.0"})";
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"orvo_getBlockchainInfo","params":[]})";
  const std::string other = R"({"id":2,"method":"orvo_deployContract","params":[]})";
  // Builds a POST with a Host line, the given header lines and the blank line, then the body
  // exactly as given.
  auto post = [](std::string_view headers, std::string_view body) {
    return "POST / HTTP/1.1\r\nHost: a\r\n" + std::string(headers) + "\r\n" + std::string(body);
  };
  auto length = [](std::size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; };
  // One chunk holding the request, then the last-chunk marker; the chunk size is written in hex,
  // as chunked coding requires.
  const std::string chunked = fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", request.size(), request);
  struct Case {
    const char* name;
    std::string request;
    std::string want;
    // Texts the Recorder must have seen, in order.
    std::vector<std::string> dispatched;
  };
  // Method detection is case-sensitive and by prefix: GET matches GETX, but GE, get and PATCH fall
  // through as raw text, passed whole with no head. POST bodies are trimmed by taking trailing
  // NULs off first and then white space at both ends, so in {} followed by a NUL and a blank, only
  // the blank goes. A Content-Length name may be in any case, and its value may carry blanks and
  // leading zeros; a repeat, list, sign, hex, empty or split value, or any Transfer-Encoding, is a
  // format error.
  const Case cases[] = {
      {"raw JSON passes whole, untrimmed, without a head", " {\"a\":1}\n", "ANSWER", {" {\"a\":1}\n"}},
      {"GE is raw", "GE", "ANSWER", {"GE"}},
      {"lower-case get is raw", "get / HTTP/1.1\r\n\r\n", "ANSWER", {"get / HTTP/1.1\r\n\r\n"}},
      {"PATCH is raw", "PATCH / HTTP/1.1\r\n\r\n", "ANSWER", {"PATCH / HTTP/1.1\r\n\r\n"}},
      {"GET alone", "GET", head_for(kServiceInfo.size()) + kServiceInfo, {}},
      {"GETX counts as HTTP", "GETX", head_for(kServiceInfo.size()) + kServiceInfo, {}},
      {"HEAD gets the body too", "HEAD / HTTP/1.1\r\n\r\n", head_for(kServiceInfo.size()) + kServiceInfo, {}},
      {"PUT", "PUT /anything?x=1 HTTP/1.1\r\n\r\n", head_for(kServiceInfo.size()) + kServiceInfo, {}},
      {"DELETE", "DELETE /x HTTP/1.1\r\n\r\n", head_for(kServiceInfo.size()) + kServiceInfo, {}},
      {"OPTIONS preflight", "OPTIONS / HTTP/1.1\r\nOrigin: x\r\n\r\n", head_for(0), {}},
      {"POST without a blank line", "POST / HTTP/1.1\r\nContent-Length: 2\r\n",
       head_for(format_error.size()) + format_error, {}},
      {"POST with nothing after the head", "POST / HTTP/1.1\r\n\r\n", head_for(empty_body_error.size()) + empty_body_error,
       {}},
      {"POST with blanks and NULs only", "POST / HTTP/1.1\r\n\r\n \n\0\0"s,
       head_for(empty_body_error.size()) + empty_body_error, {}},
      {"POST body is trimmed", "POST / HTTP/1.1\r\n\r\n\r\n {\"m\":1} \0\0"s, head_for(6) + "ANSWER",
       {"{\"m\":1}"}},
      {"NUL before trailing white space stays", "POST / HTTP/1.1\r\n\r\n{}\0 "s,
       head_for(6) + "ANSWER", {"{}\0"s}},
      // A POST body is exactly what its head declares: bytes past it never reach the
      // dispatcher, and a head that leaves the body's length unclear is a framing fault.
      {"body as long as declared", post(length(request.size()), request), head_for(6) + "ANSWER", {request}},
      {"a whole request behind a length of 10", post(length(10), request), head_for(6) + "ANSWER",
       {request.substr(0, 10)}},
      {"a second request past the body", post(length(request.size()), request + other), head_for(6) + "ANSWER",
       {request}},
      {"a length of 0", post(length(0), request), head_for(empty_body_error.size()) + empty_body_error, {}},
      // What the listener answers when the read time ends first.
      {"fewer bytes than declared", post(length(request.size() + 5), request), head_for(6) + "ANSWER", {request}},
      {"name in any case, blanks around the value", post("content-LENGTH:  2 \r\n", "{}{}"), head_for(6) + "ANSWER",
       {"{}"}},
      {"leading zeros", post("Content-Length: 002\r\n", "{}{}"), head_for(6) + "ANSWER", {"{}"}},
      {"two equal lengths", post(length(2) + length(2), "{}"), head_for(format_error.size()) + format_error, {}},
      {"two different lengths", post(length(10) + length(request.size()), request),
       head_for(format_error.size()) + format_error, {}},
      {"a list of lengths", post("Content-Length: 2, 2\r\n", "{}"), head_for(format_error.size()) + format_error, {}},
      {"a negative length", post("Content-Length: -1\r\n", "{}"), head_for(format_error.size()) + format_error, {}},
      {"a signed length", post("Content-Length: +2\r\n", "{}"), head_for(format_error.size()) + format_error, {}},
      {"a hex length", post("Content-Length: 0x2\r\n", "{}"), head_for(format_error.size()) + format_error, {}},
      {"an empty length", post("Content-Length:\r\n", "{}"), head_for(format_error.size()) + format_error, {}},
      {"a blank inside the length", post("Content-Length: 1 0\r\n", request),
       head_for(format_error.size()) + format_error, {}},
      {"a chunked body", post("Transfer-Encoding: chunked\r\n", chunked), head_for(format_error.size()) + format_error,
       {}},
      {"a transfer coding beside a length", post("Transfer-Encoding: chunked\r\n" + length(chunked.size()), chunked),
       head_for(format_error.size()) + format_error, {}},
      {"a length beside a transfer coding", post(length(request.size()) + "transfer-encoding: identity\r\n", request),
       head_for(format_error.size()) + format_error, {}},
      // Only a POST is framed: the others get their usual answer, bodies unread.
      {"GET with an unclear length", "GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n{}",
       head_for(kServiceInfo.size()) + kServiceInfo, {}},
      {"raw text naming a length", "{\"Content-Length: 1\r\n\r\n\":1}", "ANSWER",
       {"{\"Content-Length: 1\r\n\r\n\":1}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    // The peer address is a fixed loopback value; only the request text varies.
    EXPECT_EQ(answer_request(c.request, "127.0.0.1:1", recorder.processor()), c.want);
    // Checked for every case, so the cases that answer a fixed body also prove that nothing
    // reached the processor.
    EXPECT_EQ(recorder.seen, c.dispatched);
  }
}

TEST(HttpFraming, ContentLengthCountsUtf8Bytes) {
  // Six bytes come before the two characters, which take five bytes, and two come after: 13 in
  // all, the length the head must declare rather than a character count.
  const std::string body = "{\"r\":\"\xC3\xA9\xE2\x82\xAC\"}";  // 5 bytes of two characters inside
  EXPECT_EQ(http_response(body), head_for(body.size()) + body);
  EXPECT_EQ(body.size(), 13u);
}

// A body declared beyond the limit never reaches the dispatcher: a POST gets the
// answer of a cut body, whatever part of it came; other requests their usual one.
TEST(HttpFraming, RefusesAPostBodyDeclaredBeyondTheLimit) {
  // A POST whose body is over the limit gets this refusal instead of any dispatched text.
  const std::string invalid = R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})";
  struct Case {
    const char* name;
    std::string request;
    std::string want;
  };
  const Case cases[] = {
      {"a whole request in what came", "POST / HTTP/1.1\r\n\r\n{\"method\":\"x\"}", head_for(invalid.size()) + invalid},
      {"nothing after the head", "POST / HTTP/1.1\r\n\r\n", head_for(invalid.size()) + invalid},
      {"GET", "GET / HTTP/1.1\r\n\r\n{}", head_for(kServiceInfo.size()) + kServiceInfo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Tells frame_request that the declared body length was over the limit, whatever bytes came.
    const auto framed = frame_request(c.request, "127.0.0.1:1", /*body_over_limit=*/true);
    // No JSON text is produced for dispatch, however much of the body arrived.
    EXPECT_FALSE(framed.json_text.has_value());
    // DISPATCHED is passed as the would-be answer; it never appears, because finish_answer answers
    // from the framing alone.
    EXPECT_EQ(finish_answer(framed, AnswerText("DISPATCHED")).str(), c.want);
  }
}

TEST(HttpFraming, TheHeadGoesAroundASharedResultWithoutCopyingIt) {
  // The shared result text; the answer must hold this same buffer.
  auto shared = std::make_shared<const std::string>(R"({"block":1})");
  // Runs once framed as an HTTP POST and once as raw text.
  for (bool http : {true, false}) {
    SCOPED_TRACE(http ? "http" : "raw");
    const std::string request = http ? "POST / HTTP/1.1\r\n\r\n{}" : "{}";
    // The answer is built from a prefix, the shared text and a suffix; the HTTP head is put in
    // front only for the POST.
    const auto answer = finish_answer(frame_request(request, "127.0.0.1:1"), AnswerText("[", shared, "]"));
    // Pointer equality shows that the shared text was not copied into the answer.
    EXPECT_EQ(answer.shared().get(), shared.get());
    const std::string body = "[" + *shared + "]";
    // Only str() flattens the pieces, and the head's length counts all three: 1 + 11 + 1 = 13
    // bytes here.
    EXPECT_EQ(answer.str(), http ? head_for(body.size()) + body : body);
  }
}

TEST(HttpFraming, FindsHeadersCaseInsensitively) {
  // A head ending at its blank line, with values padded and unpadded after the colon.
  const std::string head = "POST / HTTP/1.1\r\nHost: a\r\norigin:  http://x.test \r\nContent-Length:5\r\n\r\n";
  // The name is matched without regard to case, and the value is trimmed of the blanks around it.
  EXPECT_EQ(header_value(head, "Origin"), "http://x.test");
  EXPECT_EQ(header_value(head, "content-length"), "5");
  // An absent header gives an empty optional, not an empty string.
  EXPECT_FALSE(header_value(head, "Expect").has_value());
  // The request line is not a header, even when it contains a colon.
  EXPECT_FALSE(header_value("Origin: x\r\n\r\n", "Origin").has_value());
}

TEST(HttpFraming, HeaderLinesEndAtABareLineFeedToo) {
  struct Case {
    const char* name;
    std::string head;
    // nullopt where the header must not be found.
    std::optional<std::string_view> origin;
  };
  // A bare LF ends a header line, and an LF-only blank line does not end the head; only CRLF CRLF
  // does, and anything after it is body. A lone CR stays part of its line, so Origin is not at a
  // line start.
  const Case cases[] = {
      {"bare LF before the line", "POST / HTTP/1.1\r\nHost: a\nOrigin: http://x.test\r\n\r\n", "http://x.test"},
      {"bare LF after the request line", "POST / HTTP/1.1\nOrigin: null\r\n\r\n", "null"},
      {"every line ends in LF", "POST / HTTP/1.1\nHost: a\nOrigin: o\n\r\n\r\n", "o"},
      {"after an LF-only blank line", "POST / HTTP/1.1\r\nHost: a\n\nOrigin: o\r\n\r\n", "o"},
      {"a lone CR does not end a line", "POST / HTTP/1.1\r\nHost: a\rOrigin: o\r\n\r\n", std::nullopt},
      {"in the body, after the head", "POST / HTTP/1.1\r\nHost: a\r\n\r\nOrigin: o\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared as optionals, so a value that was found but empty would not pass for nullopt.
    EXPECT_EQ(header_value(c.head, "Origin"), c.origin);
  }
}

}  // namespace
