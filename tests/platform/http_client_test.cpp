/*
 * Tests HttpClient against loopback servers: GET, JSON POST and multipart, error statuses returned
 * as responses, and client-wide and per-request body caps. It also covers compression neither
 * requested nor decoded, redirects not followed, one client shared by threads, URL refusals,
 * timeouts, and cancellation through CancelScope. A getaddrinfo defined here holds lookups of one
 * reserved name until the test releases them, so a request can be stopped mid-resolution; every
 * other lookup is passed on to the next getaddrinfo. parse_url, is_http_url and http_status_text
 * are checked at the end.
 */
#include "platform/http_client.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "support/loopback_http.hpp"

// Name lookups of "held.test" (a reserved name) wait here until the test
// releases them; every other lookup goes to the system. No query leaves the machine.
namespace held_lookup {
// The mutex guards both flags. `changed` wakes the test when a lookup starts waiting and wakes the
// lookup when the test releases it.
std::mutex mutex;
std::condition_variable changed;
// Set by the held lookup once it is blocked; the test waits for this before requesting a stop.
bool waiting = false;
bool released = false;
}  // namespace held_lookup

// Defined with C linkage in the test program, this takes the place of the C library's getaddrinfo
// for calls made in this process, libcurl's included.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  if (node != nullptr && std::string_view(node) == "held.test") {
    std::unique_lock lock(held_lookup::mutex);
    held_lookup::waiting = true;
    held_lookup::changed.notify_all();
    // The 60-second bound keeps a lookup that is never released from hanging the run. Either way
    // it returns EAI_NONAME, so the held name never resolves.
    held_lookup::changed.wait_for(lock, std::chrono::seconds(60), [] { return held_lookup::released; });
    return EAI_NONAME;
  }
  using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  // RTLD_NEXT finds the next getaddrinfo after this one, the C library's. The static local does
  // the dlsym once, on first use.
  static const auto system_lookup = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return system_lookup(node, service, hints, res);
}

namespace {

using orvo_platform::HttpClient;
using orvo_platform::HttpClientOptions;
using orvo_platform::HttpErrc;
using namespace std::chrono_literals;

// Failure to create the client is reported with EXPECT, since ASSERT cannot be used in a function
// returning a value.
HttpClient make_client(HttpClientOptions options = {}) {
  auto c = HttpClient::create(options);
  EXPECT_TRUE(c.has_value());
  return *c;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = srv_.server();
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"ok\":true}", "application/json");
    });
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    s.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
      std::string out;
      // For each present field the server writes "name=content;filename;type" on a line, so a
      // missing filename or type shows as an empty slot between semicolons.
      for (const char* name : {"file", "note"}) {
        if (!req.has_file(name)) continue;
        const auto f = req.get_file_value(name);
        out += std::string(name) + "=" + f.content + ";" + f.filename + ";" + f.content_type + "\n";
      }
      res.set_content(out, "text/plain");
    });
    s.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("{\"jsonrpc\":\"2.0\",\"result\":1}", "application/json");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(4096, 'x'), "text/plain");
    });
    // The chunked route sends 1024-byte chunks until offset reaches 8192, with no Content-Length.
    // A cap must therefore be applied while reading.
    s.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 8192) {
          sink.done();
          return true;
        }
        std::string chunk(1024, 'y');
        sink.write(chunk.data(), chunk.size());
        return true;
      });
    });
    // Two 302 redirects: one to a non-http URL, one to a path on the same server.
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
    s.Get("/to-hello", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    srv_.start();
  }

  orvo_test::LoopbackHttpServer srv_;
};

TEST_F(HttpClientTest, GetAndPostJsonReachTheServer) {
  auto client = make_client();
  auto got = client.get(srv_.url("/hello"));
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->status, 200);
  EXPECT_TRUE(got->is_success());
  EXPECT_EQ(got->body, "{\"ok\":true}");
  EXPECT_EQ(got->content_type, "application/json");

  // A body above libcurl's 1 KiB "Expect: 100-continue" threshold goes through at once too.
  const std::string body = "{\"id\":1,\"pad\":\"" + std::string(3000, 'p') + "\"}";
  // The echo returns the request's Content-Type, a bar, and the body, so one comparison checks
  // both the header post_json sets and the body sent unchanged.
  auto posted = client.post_json(srv_.url("/echo"), body);
  ASSERT_TRUE(posted.has_value()) << posted.error().message;
  EXPECT_EQ(posted->body, "application/json|" + body);
}

TEST_F(HttpClientTest, MultipartUploadCarriesFieldsAndFileNames) {
  auto client = make_client();
  // The file part holds six bytes including a NUL, so multipart must carry binary data. The note
  // part has no filename or content type.
  std::vector<orvo_platform::MultipartPart> parts{
      {"file", std::string("\x89PNG\0\1", 6), "image.png", "image/png"},
      {"note", "hello", std::nullopt, std::nullopt},
  };
  auto res = client.post_multipart(srv_.url("/form"), parts);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  const std::string png("\x89PNG\0\1", 6);
  // "note=hello;;" shows that an absent filename and type are sent as absent, not as empty values.
  EXPECT_EQ(res->body, "file=" + png + ";image.png;image/png\nnote=hello;;\n");
}

// A 500 still has a value; only transport-level problems make the result an error.
TEST_F(HttpClientTest, ErrorStatusIsAResponseNotAFailure) {
  auto res = make_client().get(srv_.url("/fail"));
  ASSERT_TRUE(res.has_value());
  EXPECT_EQ(res->status, 500);
  EXPECT_TRUE(res->is_error());
  EXPECT_FALSE(res->is_success());
}

TEST_F(HttpClientTest, BodiesOverTheCapFailClearly) {
  HttpClientOptions small;
  // With a 1024-byte cap, the 4096-byte fixed body and the 8192-byte chunked body both fail as
  // body_too_large.
  small.max_body_bytes = 1024;
  auto client = make_client(small);
  for (const char* path : {"/big", "/big-chunked"}) {
    SCOPED_TRACE(path);
    auto res = client.get(srv_.url(path));
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().kind, HttpErrc::body_too_large);
    EXPECT_NE(res.error().message.find("exceeds the limit of 1024 bytes"), std::string::npos);
  }
  // The same bodies fit the default 32 MiB cap.
  EXPECT_TRUE(make_client().get(srv_.url("/big-chunked")).has_value());
}

// A client made with the default options takes a body of exactly 32 MiB and
// refuses one byte more, whether the server announces the length or sends chunks.
TEST(HttpClientDefaultCap, ThirtyTwoMebibytesAndNotOneByteMore) {
  // 32 × 1024 × 1024 = 33554432 bytes.
  constexpr std::size_t kCap = 32u * 1024u * 1024u;
  orvo_test::LoopbackHttpServer srv;
  // The first capture picks a fixed-length or chunked reply; the second is the body size.
  srv.server().Get(R"(/(fixed|chunked)/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const std::size_t size = std::stoul(req.matches[2]);
    if (req.matches[1] == "fixed") {
      res.set_content(std::string(size, 'x'), "text/plain");
      return;
    }
    res.set_chunked_content_provider("text/plain", [size](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= size) {
        sink.done();
        return true;
      }
      // Chunks are at most 1 MiB, and the last is cut to size - offset, so exactly `size` bytes go
      // out. Returning sink.write's result ends the provider if the client drops the connection.
      const std::string chunk(std::min<std::size_t>(1u << 20, size - offset), 'y');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  srv.start();

  struct Case {
    const char* kind;
    std::size_t size;
    bool accepted;
  };
  const Case cases[] = {
      {"fixed", kCap, true}, {"fixed", kCap + 1, false}, {"chunked", kCap, true}, {"chunked", kCap + 1, false}};
  const HttpClient client = make_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << " body of " << c.size << " bytes");
    auto res = client.get(srv.url("/" + std::string(c.kind) + "/" + std::to_string(c.size)));
    if (c.accepted) {
      ASSERT_TRUE(res.has_value()) << res.error().message;
      EXPECT_EQ(res->body.size(), c.size);
    } else {
      ASSERT_FALSE(res.has_value());
      EXPECT_EQ(res.error().kind, HttpErrc::body_too_large);
    }
  }
}

// A request made with a body limit of its own takes a body up to that limit
// and drops a longer one as soon as it shows (body_cut: no fault of the server,
// it may be asked again with more room), whether the server announces the
// length or sends chunks; where the client's cap is the smaller bound, the cap
// holds and a longer body is too large. A GET and a JSON POST alike.
TEST(HttpClientBodyLimit, ARequestTakesNoMoreThanItsOwnLimit) {
  orvo_test::LoopbackHttpServer srv;
  // One handler serves both GET and POST, so both request kinds meet identical bodies.
  const auto serve = [](const httplib::Request& req, httplib::Response& res) {
    const std::size_t size = std::stoul(req.matches[2]);
    if (req.matches[1] == "fixed") {
      res.set_content(std::string(size, 'x'), "application/json");
      return;
    }
    res.set_chunked_content_provider("application/json", [size](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= size) {
        sink.done();
        return true;
      }
      const std::string chunk(std::min<std::size_t>(16u << 10, size - offset), 'y');
      return sink.write(chunk.data(), chunk.size());
    });
  };
  srv.server().Post(R"(/(fixed|chunked)/(\d+))", serve);
  srv.server().Get(R"(/(fixed|chunked)/(\d+))", serve);
  srv.start();

  // kCap is 1048576 bytes; kLimit is 100000.
  constexpr std::size_t kCap = 1u << 20;
  constexpr std::size_t kLimit = 100'000;
  struct Case {
    const char* name;
    const char* kind;
    std::size_t size;
    std::size_t limit;
    std::optional<HttpErrc> failure;
  };
  // The bound is the smaller of the request's limit and the client's cap. A limit below the cap
  // cuts a longer body as body_cut; otherwise the cap wins and gives body_too_large. For example,
  // limit 4 × kCap with body kCap + 1: the bound is kCap, so body_too_large.
  const Case cases[] = {
      {"announced body at the limit", "fixed", kLimit, kLimit, std::nullopt},
      {"announced body past the limit", "fixed", kLimit + 1, kLimit, HttpErrc::body_cut},
      {"chunked body at the limit", "chunked", kLimit, kLimit, std::nullopt},
      {"chunked body past the limit", "chunked", kLimit + 1, kLimit, HttpErrc::body_cut},
      {"large body past a small limit", "chunked", kCap, 1024, HttpErrc::body_cut},
      {"limit at the cap", "fixed", kCap + 1, kCap, HttpErrc::body_too_large},
      {"limit above the cap", "chunked", kCap + 1, 4 * kCap, HttpErrc::body_too_large},
  };
  HttpClientOptions options;
  options.max_body_bytes = kCap;
  const HttpClient client = make_client(options);
  for (const bool get : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << (get ? "GET: " : "POST: ") << c.name);
      const std::string url = srv.url("/" + std::string(c.kind) + "/" + std::to_string(c.size));
      // The per-request limit is an extra argument to get and post_json.
      auto res = get ? client.get(url, c.limit) : client.post_json(url, "{}", c.limit);
      if (!c.failure) {
        ASSERT_TRUE(res.has_value()) << res.error().message;
        EXPECT_EQ(res->body.size(), c.size);
        continue;
      }
      ASSERT_FALSE(res.has_value());
      EXPECT_EQ(res.error().kind, *c.failure) << res.error().message;
      // Every failure message must include the server's URL.
      EXPECT_NE(res.error().message.find(srv.url("/")), std::string::npos) << res.error().message;
    }
  }
  // Without a limit of its own the same client takes what its cap allows.
  auto whole = client.post_json(srv.url("/chunked/" + std::to_string(kCap)), "{}");
  ASSERT_TRUE(whole.has_value()) << whole.error().message;
  EXPECT_EQ(whole->body.size(), kCap);
}

// Answers each connection on a loopback port with one fixed response, after
// keeping what the request said.
class RawResponder {
 public:
  // Binding port 0 gets a free loopback port. The thread accepts connections until accept fails,
  // which the destructor causes.
  explicit RawResponder(std::string response) : response_(std::move(response)) {
    const auto bound = orvo_test::detail::bind_loopback_port0();
    fd_ = bound.fd;
    port_ = bound.port;
    if (::listen(fd_, 16) != 0) throw std::runtime_error("listen failed");
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[8192];
        // Only the first recv of up to 8192 bytes is kept, enough for these small requests'
        // headers.
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        {
          std::lock_guard lock(mutex_);
          if (n > 0) request_.assign(buf, static_cast<std::size_t>(n));
        }
        (void)::send(c, response_.data(), response_.size(), MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  // shutdown wakes the blocked accept so it returns an error, the loop ends, and join can return.
  ~RawResponder() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::string request() const {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  std::string response_;
  int fd_ = -1;
  int port_ = 0;
  // mutable lets the const request() take the lock.
  mutable std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

// No compression is asked for, and none that a server applies unasked is
// undone: the body arrives as sent, and its limit counts what was sent, so a
// short compressed body never expands past it (nor makes a decoder take its
// window). Before, every encoding libcurl knows (zstd too) was asked for and
// undone, and a compressed Transfer-Encoding was undone even unasked.
TEST(HttpClient, CompressionIsNeitherAskedForNorUndone) {
  // 64 KiB of spaces compresses below 1024 bytes, as asserted. The raw body therefore fits the
  // 1024 limit used below, while the decoded one (65536 bytes) would not.
  const std::string spaces(64u << 10, ' ');
  std::string gzipped;
  httplib::detail::gzip_compressor gzip;
  ASSERT_TRUE(gzip.compress(spaces.data(), spaces.size(), true, [&](const char* data, std::size_t n) {
    gzipped.append(data, n);
    return true;
  }));
  ASSERT_LT(gzipped.size(), 1024u);
  // The chunk-size line of a chunked body is written in hexadecimal.
  const auto hex = [](std::size_t n) { return fmt::format("{:x}", n); };
  struct Case {
    const char* name;
    std::string response;
  };
  const Case cases[] = {
      {"Content-Encoding", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                           "Content-Length: " + std::to_string(gzipped.size()) +
                               "\r\nConnection: close\r\n\r\n" + gzipped},
      {"Transfer-Encoding", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: gzip, chunked\r\n"
                            "Connection: close\r\n\r\n" + hex(gzipped.size()) + "\r\n" + gzipped + "\r\n0\r\n\r\n"},
  };
  const HttpClient client = make_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawResponder server(c.response);
    // Success with exactly the compressed bytes shows the body was not decoded, since 65536
    // decoded bytes would exceed the 1024 limit.
    auto res = client.post_json(server.url(), "{}", 1024);
    ASSERT_TRUE(res.has_value()) << res.error().message;
    EXPECT_EQ(res->body, gzipped);
    const std::string request = server.request();
    ASSERT_FALSE(request.empty());
    // The request must carry no Accept-Encoding header.
    EXPECT_EQ(request.find("Accept-Encoding"), std::string::npos) << request;
  }
}

// A redirect is the reply: its status comes back, and the place it names (on
// this server, on another local service, or not http at all) gets no request.
TEST_F(HttpClientTest, RedirectsAreRepliesAndAreNotFollowed) {
  // Any request reaching `elsewhere` increments `reached`, which must stay 0.
  orvo_test::LoopbackHttpServer elsewhere;
  std::atomic<int> reached{0};
  elsewhere.server().Get(".*", [&](const httplib::Request&, httplib::Response&) { ++reached; });
  elsewhere.server().Post(".*", [&](const httplib::Request&, httplib::Response&) { ++reached; });
  elsewhere.start();
  auto& s = srv_.server();
  for (const int status : {301, 302, 303, 307, 308}) {
    // For each redirect status, both GET and POST routes point at the other server.
    s.Get("/" + std::to_string(status), [&, status](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(elsewhere.url("/service"), status);
    });
    s.Post("/" + std::to_string(status), [&, status](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(elsewhere.url("/service"), status);
    });
  }

  auto client = make_client();
  for (const char* path : {"/to-hello", "/to-file"}) {
    SCOPED_TRACE(path);
    auto res = client.get(srv_.url(path));
    ASSERT_TRUE(res.has_value()) << res.error().message;
    // cpp-httplib's set_redirect defaults to 302, which both fixture routes use.
    EXPECT_EQ(res->status, 302);
    EXPECT_TRUE(res->is_redirect());
    EXPECT_FALSE(res->is_success());
  }
  for (const int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    const std::string url = srv_.url("/" + std::to_string(status));
    // GET, JSON POST and multipart POST each get the redirect status back as their reply.
    for (auto res : {client.get(url), client.post_json(url, R"({"id":1})"),
                     client.post_multipart(url, {{"file", "bytes", std::nullopt, std::nullopt}})}) {
      ASSERT_TRUE(res.has_value()) << res.error().message;
      EXPECT_EQ(res->status, status);
      EXPECT_TRUE(res->is_redirect());
    }
  }
  EXPECT_EQ(reached.load(), 0);
}

// Eight threads each make five requests on one client, so all 40 must succeed.
TEST_F(HttpClientTest, ConcurrentRequestsShareOneClient) {
  auto client = make_client();
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j) {
        if (auto r = client.get(srv_.url("/hello")); r && r->status == 200) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 40);
}

// Only http and https are allowed. Other schemes give unsupported_scheme; empty text, text without
// a scheme, or a URL without a host gives invalid_url.
TEST(HttpClient, RefusesNonHttpUrlsBeforeConnecting) {
  auto client = make_client();
  struct Case {
    const char* url;
    HttpErrc kind;
  } cases[] = {
      {"file:///etc/passwd", HttpErrc::unsupported_scheme},
      {"ftp://127.0.0.1/x", HttpErrc::unsupported_scheme},
      {"gopher://127.0.0.1:70/", HttpErrc::unsupported_scheme},
      {"not a url", HttpErrc::invalid_url},
      {"", HttpErrc::invalid_url},
      {"http://", HttpErrc::invalid_url},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto res = client.get(c.url);
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().kind, c.kind) << res.error().message;
  }
}

TEST(HttpClient, ClosedPortAndSilentServerFailWithinTheTimeout) {
  HttpClientOptions quick;
  quick.request_timeout = 300ms;
  quick.connect_timeout = 300ms;
  auto client = make_client(quick);

  // A closed port fails as transport, and the message names the host.
  auto refused = client.get(orvo_test::closed_loopback_url("/x"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, HttpErrc::transport);
  EXPECT_NE(refused.error().message.find("127.0.0.1"), std::string::npos);

  orvo_test::SilentListener silent;
  const auto start = std::chrono::steady_clock::now();
  auto timed_out = client.post_json(silent.url("/rpc"), "{}");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error().kind, HttpErrc::timeout);
  EXPECT_LT(took, 5s);  // generous: only checks that the timeout, not a hang, ended it
}

// A silent server and no client timeout: only the stop request can end these.
TEST(HttpClient, StoppedScopeEndsRequestsWaitingForAnAnswer) {
  auto client = make_client();
  orvo_test::SilentListener silent;
  std::stop_source source;
  std::atomic<int> started{0};
  std::vector<std::jthread> callers;
  using Result = orvo_platform::HttpResult<orvo_platform::HttpResponse>;
  // Prefilling with a setup error means a thread that never assigns shows up as a wrong kind
  // rather than passing.
  std::vector<Result> results(2, std::unexpected(orvo_platform::HttpError{HttpErrc::setup, ""}));
  for (int i = 0; i < 2; ++i) {
    callers.emplace_back([&, i] {
      // The scope ties this thread's requests to the shared stop source.
      orvo_platform::CancelScope scope(source.get_token());
      ++started;
      results[i] = i == 0 ? client.get(silent.url("/slow")) : client.post_json(silent.url("/rpc"), "{}");
    });
  }
  while (started < 2) std::this_thread::yield();
  std::this_thread::sleep_for(50ms);  // let both connect and wait
  source.request_stop();
  // Clearing the vector joins the threads. The jthreads' own stop tokens are not the one the
  // scopes hold, so only source.request_stop ends the requests.
  callers.clear();
  for (const auto& r : results) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, HttpErrc::cancelled) << r.error().message;
  }

  // Once stopped, a request on that scope is refused before connecting; an
  // inner scope that is not stopped takes over, and leaving it restores the outer.
  orvo_test::LoopbackHttpServer srv;
  srv.server().Get("/hello",
                   [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
  srv.start();
  // A scope on the already-stopped source makes a request fail as cancelled before it connects.
  orvo_platform::CancelScope outer(source.get_token());
  EXPECT_EQ(client.get(srv.url("/hello")).error().kind, HttpErrc::cancelled);
  {
    std::stop_source fresh;
    // While the inner scope lives, its unstopped token governs this thread's requests.
    orvo_platform::CancelScope inner(fresh.get_token());
    auto ok = client.get(srv.url("/hello"));
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    EXPECT_EQ(ok->body, "hi");
  }
  // Once the inner scope is gone, the stopped outer scope applies again.
  EXPECT_EQ(client.get(srv.url("/hello")).error().kind, HttpErrc::cancelled);
}

// The stop request comes while the name lookup is held: the request ends then,
// not when the lookup finally gives up.
TEST(HttpClient, StoppedScopeEndsARequestWaitingForItsNameLookup) {
  auto client = make_client();
  std::stop_source source;
  std::atomic<bool> ended{false};
  orvo_platform::HttpResult<orvo_platform::HttpResponse> result =
      std::unexpected(orvo_platform::HttpError{HttpErrc::setup, ""});
  std::thread caller([&] {
    orvo_platform::CancelScope scope(source.get_token());
    result = client.get("http://held.test/peers");
    ended = true;
  });
  {
    std::unique_lock lock(held_lookup::mutex);
    // Waiting until the override reports the lookup held makes the stop arrive during name
    // resolution.
    held_lookup::changed.wait(lock, [] { return held_lookup::waiting; });
  }
  source.request_stop();
  // Polls up to 200 × 50 ms = 10 s. ended_while_held is read before the release, so an end caused
  // only by the lookup returning does not count.
  for (int i = 0; i < 200 && !ended; ++i) std::this_thread::sleep_for(50ms);
  const bool ended_while_held = ended;
  {
    std::lock_guard lock(held_lookup::mutex);
    held_lookup::released = true;
  }
  // Releasing lets the held lookup return so the caller thread can be joined.
  held_lookup::changed.notify_all();
  caller.join();
  EXPECT_TRUE(ended_while_held);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, HttpErrc::cancelled) << result.error().message;
}

// Scheme and host come back lowercased. The port is nullopt when it is the scheme's default (80
// for http, 443 for https), and an IPv6 host keeps its brackets.
TEST(ParseUrl, GivesSchemeHostAndNonDefaultPort) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"http://127.0.0.1:12345", "http", "127.0.0.1", 12345},
      {"http://127.0.0.1:80", "http", "127.0.0.1", std::nullopt},
      {"https://Registry.Example:443/rpc", "https", "registry.example", std::nullopt},
      {"https://registry.example:8443/rpc", "https", "registry.example", 8443},
      {"http://[::1]:8080/", "http", "[::1]", 8080},
      {"HTTP://host", "http", "host", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto p = orvo_platform::parse_url(c.url);
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(p->scheme, c.scheme);
    EXPECT_EQ(p->host, c.host);
    EXPECT_EQ(p->port, c.port);
  }
  EXPECT_FALSE(orvo_platform::parse_url("no scheme here").has_value());
  // The explicit length 10 keeps an embedded NUL in the host, which parse_url refuses.
  EXPECT_FALSE(orvo_platform::parse_url(std::string_view("http://a\0b", 10)).has_value());
  EXPECT_TRUE(orvo_platform::is_http_url("https://localhost/rpc"));
  EXPECT_FALSE(orvo_platform::is_http_url("ftp://localhost/"));
  EXPECT_FALSE(orvo_platform::is_http_url("javascript:alert(1)"));
  // A URL that would carry a control character or a line separator into a log
  // line or the peer cache is none.
  for (const char* odd : {"http://a/\xc2\x9b" "2J", "http://a/\x7f", "http://a/\t", "http://a/\r\n", "http://a\x1b[2J/",
                          "http://a/\xe2\x80\xa8", "http://a/\xe2\x80\xa9", "http://a/\xc2\x85", "http://a/\xff"}) {
    EXPECT_FALSE(orvo_platform::is_http_url(odd)) << ::testing::PrintToString(std::string(odd));
  }
  EXPECT_TRUE(orvo_platform::is_http_url("http://a/\xc3\xa9\xe2\x80\xaf"));  // é, U+202F: no controls
}

TEST(HttpStatusText, StandardReasonOrUnknown) {
  EXPECT_EQ(orvo_platform::http_status_text(500), "500 Internal Server Error");
  EXPECT_EQ(orvo_platform::http_status_text(404), "404 Not Found");
  EXPECT_EQ(orvo_platform::http_status_text(200), "200 OK");
  // A code without a standard reason gets "<unknown status code>" after the number.
  EXPECT_EQ(orvo_platform::http_status_text(499), "499 <unknown status code>");
}

}  // namespace
