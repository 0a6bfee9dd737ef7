#include "platform/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

#include "text/line_escape.hpp"

namespace orvo_platform {
namespace {

// libcurl's global set-up is not safe to race with itself; do it once, first use.
bool global_init() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// The innermost CancelScope of this thread.
thread_local const CancelScope* t_cancel_scope = nullptr;

// libcurl waits at most this long between two looks at the stop token when no
// wake-up arrives; the wake-up itself makes the usual case immediate.
constexpr int kPollMillis = 250;

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

struct BodySink {
  CURL* easy = nullptr;
  std::string body;
  std::size_t cap = 0;
  bool overflow = false;
  bool sized = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > sink->cap) {
    sink->overflow = true;
    return 0;  // makes libcurl abort the transfer with CURLE_WRITE_ERROR
  }
  try {
    if (!sink->sized) {
      // A body of announced length is taken in one allocation of its size, not
      // grown by doubling (which holds one and a half times a large body for a moment).
      sink->sized = true;
      curl_off_t length = -1;
      if (curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
          static_cast<std::uint64_t>(length) <= sink->cap) {
        sink->body.reserve(static_cast<std::size_t>(length));
      }
    }
    sink->body.append(data, n);
  } catch (...) {
    return 0;  // no exception may pass through libcurl; the transfer fails instead
  }
  return n;
}

std::string lowercase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

HttpError fail(HttpErrc kind, std::string message) { return HttpError{kind, std::move(message)}; }

// Refuses anything that is not an http(s) URL with a host before libcurl sees it.
std::optional<HttpError> check_url(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return fail(HttpErrc::invalid_url, fmt::format("invalid URL '{}': {}", url, parsed.error()));
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return fail(HttpErrc::unsupported_scheme,
                fmt::format("URL scheme '{}' is not allowed (only http and https): {}", parsed->scheme, url));
  }
  if (parsed->host.empty()) return fail(HttpErrc::invalid_url, fmt::format("URL has no host: {}", url));
  return std::nullopt;
}

enum class Method { get, post_json, post_multipart };

struct Request {
  Method method = Method::get;
  std::string_view json_body;
  const std::vector<MultipartPart>* parts = nullptr;
  std::size_t body_limit = SIZE_MAX;  // the request's own bound, beside the client's cap
};

// Runs the transfer on a multi handle so that a stop request can wake the wait:
// the stop callback calls curl_multi_wakeup, which libcurl allows from any
// thread. Returns nullopt when the transfer was cancelled.
std::optional<CURLcode> run_transfer(CURL* easy, std::stop_token stop) {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  std::optional<CURLcode> result;
  {
    // Declared after the multi handle and destroyed before it is removed: the
    // callback never touches a handle that is gone.
    std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });
    while (!stop.stop_requested()) {
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
        result = CURLE_SEND_ERROR;
        break;
      }
      if (running == 0) {
        int left = 0;
        result = CURLE_GOT_NOTHING;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
          if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
        }
        break;
      }
      if (curl_multi_poll(multi.get(), nullptr, 0, kPollMillis, nullptr) != CURLM_OK) {
        result = CURLE_RECV_ERROR;
        break;
      }
    }
  }
  curl_multi_remove_handle(multi.get(), easy);
  return result;
}

HttpResult<HttpResponse> perform(const HttpClientOptions& options, std::string_view url, const Request& req) {
  if (auto bad = check_url(url)) return std::unexpected(*bad);
  const std::stop_token stop = current_cancel_token();
  if (stop.stop_requested()) {
    return std::unexpected(fail(HttpErrc::cancelled, fmt::format("request to {} cancelled", url)));
  }
  if (!global_init()) return std::unexpected(fail(HttpErrc::setup, "libcurl global initialisation failed"));
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(fail(HttpErrc::setup, "libcurl could not create a transfer handle"));
  CURL* h = easy.get();

  const std::string url_text(url);
  BodySink sink;
  sink.easy = h;
  sink.cap = std::min(options.max_body_bytes, req.body_limit);
  const bool cut_by_request = req.body_limit < options.max_body_bytes;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is the reply itself: the request goes nowhere but where the caller sent it.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // timeouts must not use signals in a threaded program
  // A transfer stopped during its name lookup would otherwise wait in its
  // clean-up for the resolver thread to finish the lookup (seconds, or tens of
  // them when name servers do not answer); this leaves that thread to end alone.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  // No compression: no Accept-Encoding is sent (libcurl's default), and an
  // encoding a server applies unasked is not undone (libcurl would otherwise
  // still undo a compressed Transfer-Encoding), so the body arrives as sent
  // and its limit counts what was sent. A decoder would take memory no limit
  // here counts (zstd may ask for a 128 MiB window) and could turn a short
  // body into any length.
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // An announced length above the bound ends the transfer before the body is read.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));
  if (options.request_timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.request_timeout.count()));
  }
  if (options.connect_timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  }

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const char* line) {
    curl_slist* next = curl_slist_append(headers.get(), line);
    if (next) {
      (void)headers.release();
      headers.reset(next);
    }
    return next != nullptr;
  };
  // No "Expect: 100-continue" round trip: servers that ignore it would stall each POST.
  std::unique_ptr<curl_mime, MimeDeleter> mime;
  switch (req.method) {
    case Method::get:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::post_json:
      if (!add_header("Content-Type: application/json") || !add_header("Expect:")) {
        return std::unexpected(fail(HttpErrc::setup, "out of memory building request headers"));
      }
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.json_body.size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, req.json_body.data());
      break;
    case Method::post_multipart: {
      mime.reset(curl_mime_init(h));
      if (!mime || !add_header("Expect:")) {
        return std::unexpected(fail(HttpErrc::setup, "out of memory building the form"));
      }
      for (const auto& p : *req.parts) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        if (!part || curl_mime_name(part, p.name.c_str()) != CURLE_OK ||
            curl_mime_data(part, p.data.data(), p.data.size()) != CURLE_OK ||
            (p.filename && curl_mime_filename(part, p.filename->c_str()) != CURLE_OK) ||
            (p.content_type && curl_mime_type(part, p.content_type->c_str()) != CURLE_OK)) {
          return std::unexpected(fail(HttpErrc::setup, fmt::format("could not build form field '{}'", p.name)));
        }
      }
      curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
      break;
    }
  }
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  const std::optional<CURLcode> done = run_transfer(h, stop);
  if (!done) return std::unexpected(fail(HttpErrc::cancelled, fmt::format("request to {} cancelled", url)));
  const CURLcode rc = *done;
  if (rc != CURLE_OK) {
    std::string reason = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if ((sink.overflow || rc == CURLE_FILESIZE_EXCEEDED) && cut_by_request) {
      return std::unexpected(fail(HttpErrc::body_cut, fmt::format("response body from {} is longer than the {} bytes asked for",
                                                                  url, sink.cap)));
    }
    if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED) {
      return std::unexpected(fail(HttpErrc::body_too_large,
                                  fmt::format("response body from {} exceeds the limit of {} bytes", url,
                                              options.max_body_bytes)));
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      return std::unexpected(fail(HttpErrc::timeout, fmt::format("request to {} timed out: {}", url, reason)));
    }
    if (rc == CURLE_UNSUPPORTED_PROTOCOL) {
      return std::unexpected(fail(HttpErrc::unsupported_scheme,
                                  fmt::format("request to {} refused: {} (only http and https)", url, reason)));
    }
    return std::unexpected(
        fail(HttpErrc::transport, fmt::format("error sending request for url ({}): {}", url, reason)));
  }

  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* ct = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) response.content_type = ct;
  response.body = std::move(sink.body);
  return response;
}

}  // namespace

CancelScope::CancelScope(std::stop_token stop) : stop_(std::move(stop)), outer_(t_cancel_scope) {
  t_cancel_scope = this;
}

CancelScope::~CancelScope() { t_cancel_scope = outer_; }

std::stop_token current_cancel_token() { return t_cancel_scope ? t_cancel_scope->stop_ : std::stop_token{}; }

JoinedStop::JoinedStop(std::stop_token stop)
    : by_caller_(std::move(stop), Forward{&source_}), by_scope_(current_cancel_token(), Forward{&source_}) {}

HttpResult<HttpClient> HttpClient::create(HttpClientOptions options) {
  if (!global_init()) return std::unexpected(fail(HttpErrc::setup, "libcurl global initialisation failed"));
  return HttpClient(options);
}

HttpResult<HttpResponse> HttpClient::get(std::string_view url) const {
  return perform(options_, url, Request{Method::get, {}, nullptr});
}

HttpResult<HttpResponse> HttpClient::get(std::string_view url, std::size_t body_limit) const {
  return perform(options_, url, Request{Method::get, {}, nullptr, body_limit});
}

HttpResult<HttpResponse> HttpClient::post_json(std::string_view url, std::string_view json_body) const {
  return perform(options_, url, Request{Method::post_json, json_body, nullptr});
}

HttpResult<HttpResponse> HttpClient::post_json(std::string_view url, std::string_view json_body,
                                               std::size_t body_limit) const {
  return perform(options_, url, Request{Method::post_json, json_body, nullptr, body_limit});
}

HttpResult<HttpResponse> HttpClient::post_multipart(std::string_view url,
                                                    const std::vector<MultipartPart>& parts) const {
  return perform(options_, url, Request{Method::post_multipart, {}, &parts});
}

std::expected<ParsedUrl, std::string> parse_url(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return std::unexpected(std::string("URL contains a NUL byte"));
  if (!global_init()) return std::unexpected(std::string("libcurl global initialisation failed"));
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::unexpected(std::string("out of memory"));
  const std::string text(url);
  // Other schemes parse too, so that callers can name them in their refusal.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK) {
    return std::unexpected(std::string(curl_url_strerror(rc)));
  }
  ParsedUrl out;
  auto get_part = [&](CURLUPart part, unsigned flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(u.get(), part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string s(value);
    curl_free(value);
    return s;
  };
  out.scheme = lowercase(get_part(CURLUPART_SCHEME, 0).value_or(""));
  out.host = get_part(CURLUPART_HOST, 0).value_or("");
  if (out.scheme == "http" || out.scheme == "https") out.host = lowercase(out.host);
  if (auto port = get_part(CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) {
    unsigned long v = 0;
    for (char c : *port) v = v * 10 + static_cast<unsigned long>(c - '0');
    if (!port->empty() && port->size() <= 5 && v <= 65535) out.port = static_cast<std::uint16_t>(v);
  }
  return out;
}

bool is_http_url(std::string_view url) {
  // A URL goes into log lines and the peer cache: one holding a control
  // character, a line separator or invalid UTF-8 names no server anyone means.
  if (!orvo_text::is_left_as_is(url, {})) return false;
  auto parsed = parse_url(url);
  return parsed && (parsed->scheme == "http" || parsed->scheme == "https") && !parsed->host.empty();
}

std::string http_status_text(long status) {
  const char* reason = nullptr;
  switch (status) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 102: reason = "Processing"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 203: reason = "Non Authoritative Information"; break;
    case 204: reason = "No Content"; break;
    case 205: reason = "Reset Content"; break;
    case 206: reason = "Partial Content"; break;
    case 207: reason = "Multi-Status"; break;
    case 208: reason = "Already Reported"; break;
    case 226: reason = "IM Used"; break;
    case 300: reason = "Multiple Choices"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 305: reason = "Use Proxy"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 402: reason = "Payment Required"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 406: reason = "Not Acceptable"; break;
    case 407: reason = "Proxy Authentication Required"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 411: reason = "Length Required"; break;
    case 412: reason = "Precondition Failed"; break;
    case 413: reason = "Payload Too Large"; break;
    case 414: reason = "URI Too Long"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 417: reason = "Expectation Failed"; break;
    case 418: reason = "I'm a teapot"; break;
    case 421: reason = "Misdirected Request"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 423: reason = "Locked"; break;
    case 424: reason = "Failed Dependency"; break;
    case 426: reason = "Upgrade Required"; break;
    case 428: reason = "Precondition Required"; break;
    case 429: reason = "Too Many Requests"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 451: reason = "Unavailable For Legal Reasons"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    case 506: reason = "Variant Also Negotiates"; break;
    case 507: reason = "Insufficient Storage"; break;
    case 508: reason = "Loop Detected"; break;
    case 510: reason = "Not Extended"; break;
    case 511: reason = "Network Authentication Required"; break;
    default: break;
  }
  return fmt::format("{} {}", status, reason ? reason : "<unknown status code>");
}

}  // namespace orvo_platform
