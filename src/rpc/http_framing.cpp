/*
 * Decides whether a request text is HTTP by its leading method word, reads the header facts the
 * listener needs (a named header, the declared body length) and frames the request. Framing yields
 * either the JSON text to dispatch or a ready answer body: an error, or the service information
 * for GET. finish_answer then puts the HTTP head in front of HTTP answers, while raw TCP requests
 * get bare JSON. answer_request runs the same path over a whole request held in memory, taking the
 * body through RequestReader as the listener does.
 */
#include "rpc/http_framing.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <limits>

#include "core/json.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"
#include "rpc/dispatcher.hpp"
#include "rpc/request_reader.hpp"
#include "rpc/utf8_text.hpp"

namespace orvochain_fullnode_wallet::rpc {
namespace {

using orvochain_core::Json;

// Matched case-sensitively at the start of the text, both as a full word (is_http_request) and as
// an incomplete one (is_http_method_prefix).
constexpr std::array<std::string_view, 6> kHttpMethodWords = {"GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS"};

// The log excerpt of a POST body is at most this many bytes.
constexpr std::size_t kExcerptBytes = 100;

// ASCII only, so header-name comparison does not depend on the locale.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls `visit(name, value)`, both without surrounding blanks, for each header
// line of an HTTP head in order, until it returns false. The request line is
// skipped; the head ends at the first CR LF CR LF.
template <class Visit>
void for_each_header(std::string_view head, Visit visit) {
  // A line ends at LF, with or without a CR before it: a header hidden behind a
  // bare LF must be seen (a write check that missed "Origin" would let a page in).
  if (auto end = head.find("\r\n\r\n"); end != std::string_view::npos) head = head.substr(0, end + 2);
  // The head was cut just after the last header line's CR LF. Each line starts after an LF, and
  // the loop stops when no LF follows. Example: "POST / HTTP/1.1\r\nOrigin: x\r\n\r\n{}" visits
  // only Origin, with value x. Lines without a colon are skipped.
  std::size_t pos = head.find('\n');  // skip the request line
  while (pos != std::string_view::npos) {
    ++pos;
    const std::size_t end = head.find('\n', pos);
    std::string_view line = head.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
      if (!visit(trim_blanks(line.substr(0, colon)), trim_blanks(line.substr(colon + 1)))) return;
    }
    pos = end;
  }
}

// Plain decimal digits; values too large for 64 bits saturate (the byte limit refuses them anyway).
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  // An empty value or any non-digit, such as a sign, is refused.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The test keeps value * 10 + digit at or below the 64-bit maximum; once over, the value stays
    // at the maximum for the remaining digits.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      value = std::numeric_limits<std::uint64_t>::max();
    } else {
      value = value * 10 + digit;
    }
  }
  return value;
}

}  // namespace

bool is_http_request(std::string_view text) {
  for (auto word : kHttpMethodWords) {
    if (text.starts_with(word)) return true;
  }
  return false;
}

// Only strict prefixes count, for a request still arriving: "PO" and the empty text give true,
// while "POST" and "POSTX" give false.
bool is_http_method_prefix(std::string_view text) {
  for (auto word : kHttpMethodWords) {
    if (text.size() < word.size() && word.starts_with(text)) return true;
  }
  return false;
}

// Names match ignoring ASCII case. The first matching line wins and stops the scan, even when its
// value is empty.
std::optional<std::string_view> header_value(std::string_view head, std::string_view name) {
  std::optional<std::string_view> found;
  for_each_header(head, [&](std::string_view line_name, std::string_view value) {
    if (equals_ignore_case(line_name, name)) found = value;
    return !found;
  });
  return found;
}

// Any Transfer-Encoding, a second Content-Length or one that is not plain digits makes the length
// unclear. The scan stops there, so no later header can override that.
DeclaredBody declared_body(std::string_view head) {
  DeclaredBody declared;
  for_each_header(head, [&](std::string_view name, std::string_view value) {
    if (equals_ignore_case(name, "Transfer-Encoding")) {
      declared = {DeclaredBody::Kind::unclear, 0};
    } else if (equals_ignore_case(name, "Content-Length")) {
      const auto length = parse_decimal(value);
      // A second Content-Length, even an equal one, leaves two readings of the head.
      if (declared.kind != DeclaredBody::Kind::none || !length) {
        declared = {DeclaredBody::Kind::unclear, 0};
      } else {
        declared = {DeclaredBody::Kind::length, *length};
      }
    }
    return declared.kind != DeclaredBody::Kind::unclear;
  });
  return declared;
}

// Content-Length is body_length in bytes; Connection: close matches the single request each
// connection serves.
std::string http_head(std::size_t body_length) {
  return fmt::format(
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: application/json; charset=utf-8\r\n"
      "Content-Length: {}\r\n"
      "Access-Control-Allow-Origin: *\r\n"
      "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
      "Access-Control-Allow-Headers: Content-Type, Authorization\r\n"
      "Access-Control-Max-Age: 86400\r\n"
      "Connection: close\r\n"
      "\r\n",
      body_length);
}

std::string http_response(std::string_view body) {
  std::string response = http_head(body.size());
  response.append(body);
  return response;
}

// The keys come out as error, id, jsonrpc, in the order dump_compact writes them.
std::string framing_error_body(std::string_view message) {
  Json error = Json::object();
  error["code"] = static_cast<std::int64_t>(-32700);
  error["message"] = std::string(message);
  Json reply = Json::object();
  reply["error"] = std::move(error);
  reply["id"] = nullptr;
  reply["jsonrpc"] = "2.0";
  return orvochain_core::dump_compact(reply);
}

std::string service_information_body() {
  Json info = Json::object();
  info["methods"] = Json::array(
      {"orvo_getBlockchainInfo", "orvo_getBlockByNumber", "chain_getHeight", "chain_getBlocks", "chain_getBalance"});
  info["service"] = "OrvoChain RPC";
  info["status"] = "ok";
  info["version"] = "1.0.0";
  return orvochain_core::dump_compact(info);
}

// Non-HTTP text is passed through whole as the JSON text. For HTTP, OPTIONS sets neither body nor
// JSON text, and every method word other than OPTIONS and POST gets the service information. A
// POST is checked, in this order, for the head terminator, a clear body length, the size limit and
// a non-empty body. An over-limit body is answered as Invalid Request rather than as a framing
// error.
FramedRequest frame_request(std::string_view request_text, std::string_view peer, bool body_over_limit) {
  FramedRequest framed;
  if (!is_http_request(request_text)) {
    orvo_log::info(kListenerLogTarget, "📨 Raw TCP RPC request from {}", peer);
    framed.json_text = request_text;
    return framed;
  }

  framed.http = true;
  orvo_log::info(kListenerLogTarget, "📨 HTTP RPC request from {}", peer);
  if (request_text.starts_with("OPTIONS")) {
    orvo_log::info(kListenerLogTarget, "✅ Handling OPTIONS preflight request");
  } else if (request_text.starts_with("POST")) {
    auto separator = request_text.find("\r\n\r\n");
    if (separator == std::string_view::npos) {
      orvo_log::info(kListenerLogTarget, "⚠️ Invalid HTTP POST - no body separator found");
      framed.body = framing_error_body("Invalid HTTP request format");
    } else if (declared_body(request_text.substr(0, separator + 4)).kind == DeclaredBody::Kind::unclear) {
      orvo_log::info(kListenerLogTarget, "⚠️ Invalid HTTP POST - unclear body length");
      framed.body = framing_error_body("Invalid HTTP request format");
    } else if (body_over_limit) {
      orvo_log::info(kListenerLogTarget, "⚠️ HTTP POST body over the {}-byte request limit", kMaxRequestBytes);
      framed.body = std::string(kInvalidRequestAnswer);
    } else {
      auto json_text = trim_request_body(request_text.substr(separator + 4));
      if (json_text.empty()) {
        orvo_log::info(kListenerLogTarget, "⚠️ Empty POST body");
        framed.body = framing_error_body("Empty request body");
      } else {
        orvo_log::info(kListenerLogTarget, "📨 Processing RPC request: {}",
                       orvo_platform::log_text(utf8_prefix(json_text, kExcerptBytes)));
        framed.json_text = json_text;
      }
    }
  } else {
    orvo_log::info(kListenerLogTarget, "📨 Handling GET request");
    framed.body = service_information_body();
  }
  return framed;
}

AnswerText finish_answer(FramedRequest framed, AnswerText dispatched) {
  // Example: a 42-byte answer gets a head with Content-Length: 42 in front; a raw TCP answer is
  // returned as it is.
  AnswerText answer = framed.json_text ? std::move(dispatched) : AnswerText(std::move(framed.body));
  if (!framed.http) return answer;
  answer.prepend(http_head(answer.size()));
  orvo_log::info(kListenerLogTarget, "📤 Sending HTTP response ({} bytes)", answer.size());
  return answer;
}

std::string answer_request(std::string_view request_text, std::string_view peer, const RequestProcessor& process) {
  // Read as the listener reads it: an HTTP body taken at its declared length.
  RequestReader reader;
  reader.append(request_text);
  FramedRequest framed = frame_request(reader.bytes(), peer, reader.over_limit());
  AnswerText dispatched;
  if (framed.json_text) dispatched = AnswerText(process(*framed.json_text));
  return finish_answer(std::move(framed), std::move(dispatched)).str();
}

}  // namespace orvochain_fullnode_wallet::rpc
