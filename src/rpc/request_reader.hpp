// Gathers the bytes of one request from successive socket reads and says when
// the request is complete, so that a client whose head and body arrive in
// separate segments is served whole. Pure: the listener owns the socket.
//
// Complete means: HTTP (the text begins with a method word) once the blank line
// ending the head has arrived and, when the head has a Content-Length, that many
// body bytes; raw text once one JSON object or array has closed (any other first
// character can never be a request, so it is complete at once). In every case
// the request is complete when the byte limit is reached; the caller also stops
// at end of stream or its read timeout and then answers what it has. An HTTP
// head that declares a body which cannot fit under the limit completes the
// request at once (see over_limit()), and so does one that leaves the body's
// length unclear (see declared_body()).
//
// An HTTP body is held to its Content-Length: bytes past it are dropped, and
// room() never admits more, so the request is the same however its bytes are
// split across reads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "rpc/http_framing.hpp"

namespace orvochain_fullnode_wallet::rpc {

class RequestReader {
 public:
  explicit RequestReader(std::size_t limit = kMaxRequestBytes);

  // Bytes that may still be added: 0 once the request is complete or the limit reached.
  [[nodiscard]] std::size_t room() const { return complete_ ? 0 : limit_ - buffer_.size(); }
  // Adds as much of `bytes` as room() allows. Returns true when the request is complete.
  bool append(std::string_view bytes);

  [[nodiscard]] bool complete() const { return complete_; }
  // True when the HTTP head declares a Content-Length that, with the head, goes
  // beyond the limit: such a body is never read whole, so the caller refuses the
  // request as soon as the head is in instead of waiting for bytes it would cut.
  [[nodiscard]] bool over_limit() const { return over_limit_; }
  [[nodiscard]] std::string_view bytes() const { return buffer_; }
  [[nodiscard]] std::size_t size() const { return buffer_.size(); }

  // True once for an HTTP request whose head asks "Expect: 100-continue" and whose
  // body has not fully arrived; the caller sends the interim answer and reads on.
  [[nodiscard]] bool take_continue_request();

  // The HTTP head (request line to the blank line, inclusive) once it has arrived.
  [[nodiscard]] std::optional<std::string_view> http_head() const;

 private:
  enum class Kind { undecided, http, raw };

  void assess();
  void assess_http();
  void assess_raw();

  std::size_t limit_;   // the byte limit; once an HTTP head is in, its end plus the declared body
  std::string buffer_;  // grows with the request, never beyond limit_
  bool complete_ = false;
  Kind kind_ = Kind::undecided;

  // HTTP
  std::size_t head_search_from_ = 0;
  std::optional<std::size_t> head_end_;  // offset just past the blank line
  bool over_limit_ = false;
  bool expects_continue_ = false;
  bool continue_taken_ = false;

  // Raw JSON scanner, resumed where the previous read ended.
  std::size_t scanned_ = 0;
  bool started_ = false;
  std::size_t depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

}  // namespace orvochain_fullnode_wallet::rpc
