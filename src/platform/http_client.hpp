// The one HTTP client of the program (libcurl behind it): blocking GET, JSON POST
// and multipart POST over http and https only, with a request timeout and a cap
// on the response body. Never throws.
//
// Thread safety: an HttpClient is immutable after creation; any number of threads
// may issue requests through one client (or its copies) at the same time, each
// request on its own transfer handle. Requests block the calling thread, so call
// them without holding locks that others wait for.
//
// System proxy settings are honoured through libcurl's proxy environment variables.
//
// Redirects are not followed: a 3xx is the reply, with its status and body, and
// callers treat it as a failed reply. Following one would let a peer, a registry
// or a storage service send the request (a POST with its body, too) to any
// other address, services on this machine included.
//
// Compression: none is asked for and none is undone; a body arrives as the
// server sent it, and the body limits count those bytes.
//
// Cancellation: a request made on a thread inside a CancelScope ends within
// moments of the scope's stop token being stopped (HttpErrc::cancelled), also
// while it waits for its name lookup, to connect or for an answer. Jobs and
// background tasks open one scope around their whole body, so every request
// they make, however deep, stops with them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace orvo_platform {

enum class HttpErrc {
  invalid_url,         // not a URL, or a URL without a host
  unsupported_scheme,  // anything but http and https
  transport,           // connection refused, name resolution, TLS, protocol
  timeout,             // connect or whole-request timeout
  body_too_large,      // response body over the client's cap
  body_cut,            // response body over the request's own limit (below the cap): the caller
                       // asked for less than the server sent; no fault of the server
  setup,               // libcurl could not be initialised for the request
  cancelled,           // the calling thread's CancelScope was stopped
};

struct HttpError {
  HttpErrc kind;
  std::string message;  // complete text for logs, naming the URL
};

template <class T>
using HttpResult = std::expected<T, HttpError>;

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string content_type;  // empty when the server sent none
  [[nodiscard]] bool is_success() const { return status >= 200 && status <= 299; }
  [[nodiscard]] bool is_error() const { return status >= 400 && status <= 599; }
  [[nodiscard]] bool is_redirect() const { return status >= 300 && status <= 399; }
};

struct HttpClientOptions {
  // Whole-request timeout, connect included; zero means none.
  std::chrono::milliseconds request_timeout{0};
  // Connection set-up timeout; zero means libcurl's default.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(5)};
  // Bodies longer than this fail with body_too_large instead of filling memory.
  std::size_t max_body_bytes = 32u * 1024u * 1024u;
};

// One part of a multipart/form-data upload.
struct MultipartPart {
  std::string name;
  std::string data;
  std::optional<std::string> filename;      // sent as a file field when present
  std::optional<std::string> content_type;  // e.g. "image/png"
};

class HttpClient {
 public:
  // Fails only when libcurl cannot be initialised.
  [[nodiscard]] static HttpResult<HttpClient> create(HttpClientOptions options = {});

  [[nodiscard]] HttpResult<HttpResponse> get(std::string_view url) const;
  // The same, taking at most `body_limit` bytes of the response body (as post_json below).
  [[nodiscard]] HttpResult<HttpResponse> get(std::string_view url, std::size_t body_limit) const;
  // POSTs `json_body` with the content type "application/json".
  [[nodiscard]] HttpResult<HttpResponse> post_json(std::string_view url, std::string_view json_body) const;
  // The same, taking at most `body_limit` bytes of the response body: a longer
  // body is dropped as soon as it shows (body_cut; body_too_large when the
  // client's cap is the smaller bound). For callers that have room for only so much.
  [[nodiscard]] HttpResult<HttpResponse> post_json(std::string_view url, std::string_view json_body,
                                                   std::size_t body_limit) const;
  [[nodiscard]] HttpResult<HttpResponse> post_multipart(std::string_view url,
                                                        const std::vector<MultipartPart>& parts) const;

  [[nodiscard]] const HttpClientOptions& options() const { return options_; }

 private:
  explicit HttpClient(HttpClientOptions options) : options_(options) {}
  HttpClientOptions options_;
};

// Binds a stop token to the requests the current thread makes while the scope
// lives. Scopes nest; the innermost one counts. Not movable: it belongs to the
// stack frame that opened it.
class CancelScope {
 public:
  explicit CancelScope(std::stop_token stop);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  friend std::stop_token current_cancel_token();
  std::stop_token stop_;
  const CancelScope* outer_;
};

// The token of the current thread's innermost CancelScope (a token that never
// stops when there is none).
[[nodiscard]] std::stop_token current_cancel_token();

// A stop source that is also stopped by `stop` and by the current thread's
// CancelScope as it is when this is made: for work handed to other threads,
// or waits outside any request, that must end with either (and may be ended
// on its own). Not movable: the forwarding callbacks point at it.
class JoinedStop {
 public:
  explicit JoinedStop(std::stop_token stop);
  JoinedStop(const JoinedStop&) = delete;
  JoinedStop& operator=(const JoinedStop&) = delete;

  [[nodiscard]] std::stop_token token() const { return source_.get_token(); }
  void request_stop() { source_.request_stop(); }

 private:
  struct Forward {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
  };
  std::stop_source source_;  // first: the callbacks below may stop it as they are made
  std::stop_callback<Forward> by_caller_;
  std::stop_callback<Forward> by_scope_;
};

// The parts of a URL that callers need, as the URL parser serialises them.
struct ParsedUrl {
  std::string scheme;  // lowercase
  std::string host;    // lowercase for http(s); IPv6 in brackets; empty when the URL has none
  std::optional<std::uint16_t> port;  // absent when not given or equal to the scheme's default
};

// Parses an absolute URL (scheme required). The error text is the parser's reason.
[[nodiscard]] std::expected<ParsedUrl, std::string> parse_url(std::string_view url);

// True for an http or https URL that has a host: the only kind of URL the client
// will request. A text holding control characters (C0, DEL, C1), U+2028,
// U+2029 or invalid UTF-8 is none.
[[nodiscard]] bool is_http_url(std::string_view url);

// "404 Not Found"; a code without a standard reason phrase gives
// "499 <unknown status code>".
[[nodiscard]] std::string http_status_text(long status);

}  // namespace orvo_platform
