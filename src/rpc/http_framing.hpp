// The minimal HTTP/1.1 framing in front of the JSON-RPC dispatcher. The same port
// serves raw JSON text and HTTP; only the method word at the very start of the
// text and the blank line that ends the head decide how a request is framed.
// Every HTTP answer is "200 OK" with fixed cross-origin headers. Pure apart from
// the log records, so it is tested without sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "rpc/answer_text.hpp"

namespace orvochain_fullnode_wallet::rpc {

// Bytes read for one request at most; longer requests are cut here.
inline constexpr std::size_t kMaxRequestBytes = 16384;

// Log target of the listener and the framing.
inline constexpr std::string_view kListenerLogTarget = "orvochain_fullnode_wallet::blockchain_node";

// True when the text starts (byte-exact, case-sensitive) with GET, POST, PUT,
// DELETE, HEAD or OPTIONS; nothing is required after the word.
[[nodiscard]] bool is_http_request(std::string_view text);

// True when the text is shorter than a method word it begins, so more bytes
// could still make it an HTTP request ("G", "OPT").
[[nodiscard]] bool is_http_method_prefix(std::string_view text);

// The value of the first header line called `name` (ASCII case-insensitive) in
// an HTTP head, without surrounding blanks; the request line is skipped. The head
// ends at the first CR LF CR LF; inside it a line ends at LF alone as well.
[[nodiscard]] std::optional<std::string_view> header_value(std::string_view head, std::string_view name);

// What an HTTP head says of the length of its body. `unclear` when the head
// cannot be trusted to say where the body ends: a Transfer-Encoding (bodies are
// never decoded here), more than one Content-Length, or one that is not plain
// decimal digits. A POST with such a head is refused as a framing fault.
struct DeclaredBody {
  enum class Kind { none, length, unclear };
  Kind kind = Kind::none;
  std::uint64_t length = 0;  // for `length`; a value past 64 bits saturates
};
[[nodiscard]] DeclaredBody declared_body(std::string_view head);

// The fixed "200 OK" head, blank line included, for a body of `body_length` bytes.
[[nodiscard]] std::string http_head(std::size_t body_length);
// The full "200 OK" response: the fixed head with the body's byte length, then the body.
[[nodiscard]] std::string http_response(std::string_view body);

// Compact -32700 error object used for malformed HTTP POST framing.
[[nodiscard]] std::string framing_error_body(std::string_view message);

// Compact service-information object answered to HTTP requests other than POST and OPTIONS.
[[nodiscard]] std::string service_information_body();

// Answers one request text (already decoded to valid UTF-8). Raw JSON is passed
// whole to `process` and its answer returned unchanged; HTTP gets a full response
// around the preflight, framing-error, service-information or `process` body.
// The text is read as the listener reads it (RequestReader): within the byte
// limit, an HTTP body at its declared length, what follows not this request's.
// `peer` only appears in log records.
using RequestProcessor = std::function<std::string(std::string_view json_text)>;
[[nodiscard]] std::string answer_request(std::string_view request_text, std::string_view peer,
                                         const RequestProcessor& process);

// answer_request in two steps, for a caller that runs the dispatcher elsewhere:
// frame_request logs the request's records and says what to dispatch, if
// anything; finish_answer builds the answer (and logs the HTTP response record).
// `request_text` is the request as read: an HTTP body no longer than its
// declared length (RequestReader reads no further).
struct FramedRequest {
  bool http = false;
  std::optional<std::string_view> json_text;  // for the dispatcher; a view into the request text
  std::string body;                           // the fixed body when there is nothing to dispatch
};
// `body_over_limit`: the head declares a body that the byte limit would cut (see
// RequestReader::over_limit); a POST is then refused with the dispatcher's
// -32600 answer to a cut body, whatever part of the body has arrived.
[[nodiscard]] FramedRequest frame_request(std::string_view request_text, std::string_view peer,
                                          bool body_over_limit = false);
// `dispatched` is the dispatcher's answer to json_text (ignored without one); a
// shared piece of it stays shared in the answer.
[[nodiscard]] AnswerText finish_answer(FramedRequest framed, AnswerText dispatched);

}  // namespace orvochain_fullnode_wallet::rpc
