/*
 * Checks peer discovery against one loopback HTTP server that plays the peer registry, the static
 * peer list and the IP echo service. Each test builds a config pointing at these fakes, with a
 * cache file inside a temporary folder and a clock read from an atomic, so cache ages are exact.
 * The tests cover which sources a refresh merges and when the cache stands in, which URLs are
 * refused, how reply size is capped, what a registration sends and how environment variables
 * override endpoints. Captured log text is checked for messages, including the escaped form of
 * refused URLs.
 */
#include "node/peer_discovery.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <expected>
#include <fstream>
#include <functional>
#include <mutex>

#include "core/json.hpp"
#include "log_capture.hpp"
#include "platform/log_text.hpp"
#include "support/hostile_replies.hpp"
#include "support/loopback_http.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace orvochain_fullnode_wallet::peer_discovery;
using orvo_node_test::contains;
using orvo_node_test::LogCapture;
using namespace std::chrono_literals;

// Fixed clock value for every test; cache timestamps are written relative to it, so age checks
// land on exact seconds.
constexpr std::uint64_t kNow = 1'800'000'000;

// Registry, static list and echo service on one loopback server, with replies
// that each test sets.
class FakeServices {
 public:
  // The handlers run on server threads while the test thread calls the setters, so both sides lock
  // m_. Each handler answers with the status and body last set. The routes are registered before
  // start(), so they are in place before any request can arrive.
  FakeServices() {
    auto& s = srv_.server();
    // Counts list requests so tests can prove that no registry list was fetched.
    s.Get("/api/peer-registration.php", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(m_);
      ++list_requests_;
      res.status = list_status_;
      res.set_content(list_body_, "application/json");
    });
    // Keeps each raw registration body for later comparison; only the status varies, and the body
    // always reports success.
    s.Post("/api/peer-registration.php", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m_);
      registrations_.push_back(req.body);
      res.status = register_status_;
      res.set_content("{\"success\":true}", "application/json");
    });
    s.Get("/peers-production.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(m_);
      res.status = static_status_;
      // A non-200 static reply is served as HTML, like an error page.
      res.set_content(static_body_, static_status_ == 200 ? "application/json" : "text/html");
    });
    s.Get("/ip", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m_);
      // Records the format query parameter, so a test can check that the echo request asks for
      // JSON.
      echo_query_ = req.get_param_value("format");
      res.status = echo_status_;
      res.set_content(echo_body_, "application/json");
    });
    srv_.start();
  }

  void set_list(int status, std::string body) {
    std::lock_guard lock(m_);
    list_status_ = status;
    list_body_ = std::move(body);
  }
  void set_static(int status, std::string body) {
    std::lock_guard lock(m_);
    static_status_ = status;
    static_body_ = std::move(body);
  }
  void set_echo(int status, std::string body) {
    std::lock_guard lock(m_);
    echo_status_ = status;
    echo_body_ = std::move(body);
  }
  void set_register_status(int status) {
    std::lock_guard lock(m_);
    register_status_ = status;
  }
  std::vector<std::string> registrations() {
    std::lock_guard lock(m_);
    return registrations_;
  }
  int list_requests() {
    std::lock_guard lock(m_);
    return list_requests_;
  }
  std::string echo_query() {
    std::lock_guard lock(m_);
    return echo_query_;
  }
  // Root URL of the fake; used as registry_base, so the list and static-list paths resolve to the
  // routes above.
  std::string base() const { return srv_.url(); }
  std::string url(std::string_view path) const { return srv_.url(path); }

 private:
  orvo_test::LoopbackHttpServer srv_;
  std::mutex m_;
  // Defaults: every source answers 200 with an empty object, so it adds no peers until a test sets
  // a reply.
  int list_status_ = 200;
  std::string list_body_ = "{}";
  int static_status_ = 200;
  std::string static_body_ = "{}";
  int echo_status_ = 200;
  // The echo's default address is the one the first registration in
  // RegistrationSendsPublicAddressAndPort expects to be sent.
  std::string echo_body_ = R"({"ip":"203.0.113.7"})";
  int register_status_ = 200;
  std::vector<std::string> registrations_;
  int list_requests_ = 0;
  std::string echo_query_;
};

class PeerDiscoveryTest : public ::testing::Test {
 protected:
  // The seed URL and the registry's /rpc URL are the two built-in peers every discovery starts
  // with. now_seconds reads now_, so the discovery sees the test's clock.
  PeerDiscoveryConfig config(std::string registry_base) {
    PeerDiscoveryConfig c;
    c.endpoints.registry_base = std::move(registry_base);
    c.endpoints.seed_rpc_url = "http://127.0.0.1:8545";
    c.endpoints.ip_echo_url = services_.url("/ip");
    // Must be the same path cache_path() returns, or write_cache would prepare a file that
    // construction never reads.
    c.cache_path = tmp_.path() / "orvochain" / "peers_cache.json";
    c.request_timeout = 2s;
    c.connect_timeout = 1s;
    c.now_seconds = [this] { return now_.load(); };
    return c;
  }
  // A failed creation is recorded as a test failure rather than an ASSERT, because this helper
  // returns a value.
  PeerDiscovery make(std::string registry_base) {
    auto d = PeerDiscovery::create(config(std::move(registry_base)));
    EXPECT_TRUE(d.has_value());
    return std::move(*d);
  }
  PeerDiscovery make() { return make(services_.base()); }

  // Writes through encode_cached_peers, so the file has exactly the format the code under test
  // writes and reads.
  void write_cache(const std::vector<std::string>& peers, std::uint64_t last_updated) {
    std::filesystem::create_directories(cache_path().parent_path());
    std::ofstream(cache_path()) << encode_cached_peers(CachedPeers{peers, last_updated, 1});
  }
  std::filesystem::path cache_path() const { return tmp_.path() / "orvochain" / "peers_cache.json"; }
  std::string read_cache_text() const {
    std::ifstream in(cache_path());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Only compared as text: the fake has no /rpc route. It is the registry base plus "/rpc", as
  // registry_rpc_url() builds it.
  std::string builtin_rpc() const { return services_.url("/rpc"); }

  orvo_test::TempFolder tmp_;
  FakeServices services_;
  std::atomic<std::uint64_t> now_{kNow};
};

bool has(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST_F(PeerDiscoveryTest, StartsWithTheBuiltInsAndMakesNoRequest) {
  auto d = make();
  auto peers = d.current_peers();
  // Exactly the two built-ins: the registry's /rpc URL and the seed.
  EXPECT_EQ(peers.size(), 2u);
  EXPECT_TRUE(has(peers, builtin_rpc()));
  EXPECT_TRUE(has(peers, "http://127.0.0.1:8545"));
  EXPECT_EQ(services_.list_requests(), 0);
  EXPECT_FALSE(std::filesystem::exists(cache_path()));  // nothing is created before a refresh
}

TEST_F(PeerDiscoveryTest, RefreshMergesBothSourcesSkipsBadUrlsAndSavesTheWholeSet) {
  services_.set_list(200, R"({"success":true,"peers":["http://10.0.0.1:12345","ftp://10.0.0.9/x"],
                              "registered_peers":[{"ip":"10.0.0.2","port":7000},{"ip":"10.0.0.3"}]})");
  services_.set_static(200, R"js({"peers":["https://peer.example/rpc","javascript:alert(1)","not a url",
                                           "http://10.0.0.1:12345"]})js");
  auto d = make();
  LogCapture log;
  auto peers = d.refresh_peers();
  const std::string out = log.take();

  const std::vector<std::string> expected_new{"http://10.0.0.1:12345", "http://10.0.0.2:7000",
                                              "http://10.0.0.3:12345", "https://peer.example/rpc"};
  // Six peers in all: the 2 built-ins plus 4 new ones, which matches "Saved 6 peers".
  EXPECT_EQ(peers.size(), 2 + expected_new.size());
  for (const auto& url : expected_new) EXPECT_TRUE(has(peers, url)) << url;
  EXPECT_FALSE(has(peers, "ftp://10.0.0.9/x"));
  // Both "Fetched 4" lines count the entries of each reply before refused URLs and duplicates are
  // dropped.
  EXPECT_TRUE(contains(out, "✅ Fetched 4 peers from registry"));
  EXPECT_TRUE(contains(out, "✅ Fetched 4 peers from static list"));
  EXPECT_TRUE(contains(out, "Skipping peer \"javascript:alert(1)\""));
  EXPECT_TRUE(contains(out, "💾 Saved 6 peers to cache"));

  // Loading with kNow gives the file an age of zero, so it is fresh.
  auto saved = load_cached_peers(cache_path(), kNow);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->peers, peers);
  EXPECT_EQ(saved->last_updated, kNow);
  // Byte-for-byte equality with a fresh encoding shows that the cache holds the whole set in the
  // same order, stamped with the clock.
  EXPECT_EQ(read_cache_text(), encode_cached_peers(CachedPeers{peers, kNow, 1}));
  EXPECT_EQ(d.current_peers(), peers);
}

// A peer URL holding a control character (C0, DEL, C1) or a line separator is
// refused wherever URLs come in: the registry's "peers" and "registered_peers",
// the static list and the cache file, read at construction and by a refresh.
// The skip warning shows it escaped; its raw bytes reach neither the log nor
// the set nor the cache.
TEST_F(PeerDiscoveryTest, UrlsWithControlCharactersAreRefusedFromEverySource) {
  // Written as JSON escapes; the readers turn them into the raw characters.
  services_.set_list(200, R"({"peers":["http://10.0.0.1:1/\u009b2J"],"registered_peers":[{"ip":"10.0.0.2\u007f"}]})");
  // The static list mixes line and paragraph separators, a tab and a C1 control with one plain
  // URL, which alone is kept.
  services_.set_static(200, R"({"peers":["http://10.0.0.3:1/\u2028","http://10.0.0.4:1/\t","http://10.0.0.5:1/\u2029",)"
                            R"("http://10.0.0.6:1/\u0085","http://10.0.0.7:1/ok"]})");
  // Written before construction: construction reads this cache, refusing cached:1 and keeping
  // cached:2.
  write_cache({"http://cached:1/\x1b[2J", "http://cached:2"}, kNow);
  LogCapture log;
  auto d = make();
  auto peers = d.refresh_peers();
  std::filesystem::remove(cache_path());
  // A new cache with only a refused URL, plus empty sources: the second refresh adds nothing new,
  // reads this file, refuses its entry and leaves the set unchanged.
  write_cache({"http://cached:3\xc2\x9b"}, kNow);
  services_.set_list(200, "{}");
  services_.set_static(200, "{}");
  auto peers_from_cache = d.refresh_peers();  // nothing new: the cache stands in
  const std::string out = log.take();

  EXPECT_EQ(peers.size(), 4u);  // the two built-ins, "http://cached:2" and "http://10.0.0.7:1/ok"
  EXPECT_TRUE(has(peers, "http://cached:2"));
  EXPECT_TRUE(has(peers, "http://10.0.0.7:1/ok"));
  EXPECT_EQ(peers_from_cache, peers);
  for (const char* shown : {R"("http://10.0.0.1:1/\u009b2J")", R"("http://10.0.0.2\u007f:12345")",
                            R"("http://10.0.0.3:1/\u2028")", R"("http://10.0.0.4:1/\t")", R"("http://10.0.0.5:1/\u2029")",
                            R"("http://10.0.0.6:1/\u0085")", R"("http://cached:1/\u001b[2J")", R"("http://cached:3\u009b")"}) {
    EXPECT_TRUE(contains(out, std::string("⚠️ Skipping peer ") + shown)) << shown;
  }
  // These are the raw UTF-8 bytes of the refused characters. log_text escapes them in the failure
  // message, so the test output itself stays free of them.
  for (const char* raw : {"\xc2\x9b", "\x7f", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xc2\x85", "\x1b", "\t"}) {
    EXPECT_FALSE(contains(out, raw)) << orvo_platform::log_text(raw);
    EXPECT_FALSE(contains(read_cache_text(), raw)) << orvo_platform::log_text(raw);
  }
}

TEST_F(PeerDiscoveryTest, CacheIsConsultedOnlyWhenTheSourcesAddNothingNew) {
  // Ten seconds old, so construction still reads it as fresh.
  write_cache({"http://cached-a:1", "http://cached-b:2"}, kNow - 10);

  {  // The sources fail (an error status and an HTML page): the cache stands in.
    // A 500 status fails the registry, and HTML with status 200 fails the static list at decoding.
    services_.set_list(500, "{}");
    services_.set_static(200, "<html>maintenance</html>");
    auto d = make();
    LogCapture log;
    auto peers = d.refresh_peers();
    const std::string out = log.take();
    EXPECT_TRUE(has(peers, "http://cached-a:1"));
    EXPECT_TRUE(contains(out, "⚠️ Failed to fetch registry peers: HTTP status 500 Internal Server Error"));
    EXPECT_TRUE(contains(out, "⚠️ Failed to fetch static peers: error decoding response body"));
    EXPECT_TRUE(contains(out, "📂 Using 2 cached peers (discovery servers unavailable)"));
  }
  {  // Only the built-ins come back: still nothing new, the cache stands in.
    services_.set_list(200, R"({"peers":[")" + builtin_rpc() + R"("]})");
    services_.set_static(200, R"({"peers":["http://127.0.0.1:8545"]})");
    // The cache is rewritten after construction. Finding cached-c proves that this refresh reread
    // the file instead of reusing what construction loaded.
    auto d = PeerDiscovery::create(config(services_.base()));
    write_cache({"http://cached-c:3"}, kNow);
    auto peers = d->refresh_peers();
    // Peers that match the built-ins count as nothing new.
    EXPECT_TRUE(has(peers, "http://cached-c:3"));
  }
  {  // One new URL from a source: the cache is not read.
    write_cache({"http://cached-d:4"}, kNow);
    services_.set_static(200, R"({"peers":["http://fresh:5"]})");
    auto d = PeerDiscovery::create(config(services_.base()));
    std::filesystem::remove(cache_path());  // construction read it already; refresh must not need it
    write_cache({"http://cached-e:5"}, kNow);
    auto peers = d->refresh_peers();
    EXPECT_TRUE(has(peers, "http://fresh:5"));
    EXPECT_FALSE(has(peers, "http://cached-e:5"));
  }
}

// The registry address never answers. The request timeout is cut to 300 ms, so the refresh returns
// soon with only the built-ins and logs a timeout.
TEST_F(PeerDiscoveryTest, SilentOrClosedRegistryCostsOnlyTheTimeout) {
  orvo_test::SilentListener silent;
  auto c = config(silent.url());
  c.request_timeout = 300ms;
  auto d = PeerDiscovery::create(c);
  ASSERT_TRUE(d.has_value());
  LogCapture log;
  auto peers = d->refresh_peers();
  const std::string out = log.take();
  EXPECT_EQ(peers.size(), 2u);
  EXPECT_TRUE(contains(out, "timed out"));

  std::filesystem::remove(cache_path());  // the refresh above cached its own built-ins
  auto closed = PeerDiscovery::create(config(orvo_test::closed_loopback_url()));
  // A registry that cannot be reached also leaves just the two built-ins.
  EXPECT_EQ(closed->refresh_peers().size(), 2u);
}

TEST_F(PeerDiscoveryTest, TheSetNeverShrinks) {
  services_.set_list(200, R"({"peers":["http://a:1","http://b:2"]})");
  auto d = make();
  auto first = d.refresh_peers();
  // The second refresh fails at both sources, yet it returns the same set: peers once added stay.
  services_.set_list(503, "");
  services_.set_static(404, "");
  auto second = d.refresh_peers();
  EXPECT_EQ(first, second);
  // Copies share the set.
  PeerDiscovery copy = d;
  copy.discover_peers_from_peer("http://c:3");
  EXPECT_TRUE(has(d.current_peers(), "http://c:3"));
}

TEST_F(PeerDiscoveryTest, OversizedListsAreCut) {
  std::string body = R"({"peers":[)";
  for (std::size_t i = 0; i < 3 * kMaxPeersPerSource; ++i) {
    if (i) body += ",";
    body += "\"http://10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ":1\"";
  }
  body += "]}";
  services_.set_list(200, body);
  auto d = make();
  LogCapture log;
  auto peers = d.refresh_peers();
  EXPECT_TRUE(contains(log.take(), "keeping the first 1000"));
  // Only the first kMaxPeersPerSource entries are kept, added to the 2 built-ins; the static
  // list's empty default adds none.
  EXPECT_EQ(peers.size(), 2 + kMaxPeersPerSource);
}

// Every reply that a refresh or a registration reads (the registry's list, the
// static list, the address echo), in every hostile shape: a reply longer than
// its record can be, or one whose document would take more memory than the
// record ever needs, fails naming its source, and the node goes on with the
// peers it has; the largest replies the records allow still arrive.
TEST_F(PeerDiscoveryTest, RepliesOfEveryShapeStayWithinWhatTheirRecordCanBe) {
  orvo_test::HostileReplyServer hostile;
  // The registry base and the echo URL both point at the hostile server, so the registry list, the
  // static list and the echo all get the reply set on it.
  auto c = config(hostile.url());
  c.endpoints.ip_echo_url = hostile.url("/ip");
  auto made = PeerDiscovery::create(c);
  ASSERT_TRUE(made.has_value());
  const PeerDiscovery& d = *made;

  using Fetched = std::expected<std::size_t, std::string>;  // entries read, or the failure
  struct Source {
    const char* name;
    const char* record;
    std::size_t text_bytes;
    std::size_t document_bytes;
    std::function<Fetched()> fetch;
  };
  // The static list has no fetch of its own, so this runs a full refresh and reads the result from
  // the log. Any "Failed to fetch static peers" text, cut before the fallback note, is the error;
  // otherwise the count comes from the static-list "Fetched" line.
  const auto from_static_list = [&]() -> Fetched {
    LogCapture log;
    const auto peers = d.refresh_peers();
    EXPECT_GE(peers.size(), 2u);  // the built-ins at least: the refresh never fails
    const std::string out = log.take();
    const std::string failed = "⚠️ Failed to fetch static peers: ";
    if (const auto at = out.find(failed); at != std::string::npos) {
      const auto from = at + failed.size();
      return std::unexpected(out.substr(from, out.find(" - using cached/fallback peers", from) - from));
    }
    const std::string fetched = "✅ Fetched ";
    const auto line = out.find(" peers from static list");
    if (line == std::string::npos) return std::unexpected("no static-list line in: " + out);
    // rfind from the static-list line finds the nearest "✅ Fetched " before it, skipping the
    // registry's own count line.
    return std::stoul(out.substr(out.rfind(fetched, line) + fetched.size()));
  };
  // Each source carries its text and memory limits and its record name, from which the expected
  // messages are built.
  const Source sources[] = {
      {"the peer registry", "a peer list", kMaxPeerListReplyBytes, kMaxPeerListDocumentBytes,
       [&]() -> Fetched {
         auto got = d.fetch_registry_peers();
         if (!got) return std::unexpected(got.error());
         return got->size();
       }},
      {"the static peer list", "a peer list", kMaxPeerListReplyBytes, kMaxPeerListDocumentBytes, from_static_list},
      {"the IP echo service", "an address reply", kMaxIpEchoReplyBytes, kMaxIpEchoDocumentBytes,
       [&]() -> Fetched {
         auto got = d.fetch_public_ip();
         if (!got) return std::unexpected(got.error());
         return got->size();
       }},
  };

  for (const auto& source : sources) {
    // The hostile shapes are sized from the source's text limit, and every one of them must fail.
    for (const auto& shape : orvo_test::hostile_shapes(source.text_bytes)) {
      SCOPED_TRACE(::testing::Message() << source.name << ", " << shape.name);
      hostile.reply(shape);
      const Fetched got = source.fetch();
      // If a hostile reply is accepted, the number of entries read is printed.
      ASSERT_FALSE(got.has_value()) << *got;
      const std::string too_large =
          fmt::format("the reply from {} would take more than the {} bytes of memory {} can take once read",
                      source.name, source.document_bytes, source.record);
      switch (shape.outcome) {
        case orvo_test::HostileOutcome::too_long:
          EXPECT_EQ(got.error(), fmt::format("the reply from {} is longer than the {} bytes {} can be", source.name,
                                             source.text_bytes, source.record));
          break;
        case orvo_test::HostileOutcome::too_large: EXPECT_EQ(got.error(), too_large); break;
        case orvo_test::HostileOutcome::too_deep:
          // A deeply nested document may hit the memory cap before the depth limit, so either
          // message is accepted.
          if (got.error() == too_large) break;
          EXPECT_TRUE(got.error().starts_with("error decoding response body: ")) << got.error();
          EXPECT_TRUE(contains(got.error(), "nesting deeper than 128 levels")) << got.error();
          break;
      }
    }
  }

  // Shapes of one record each, with what they come to.
  const std::string longest_url = "http://" + std::string(kMaxPeerUrlLength - 7, 'u');
  const std::string longest_ip(kMaxPeerUrlLength - std::string_view("http://:65535").size(), 'i');
  // The largest registered-peer list a reply may hold: the most entries, each with the longest
  // address, the largest port, a 100-character name and a 40-character version. It must still be
  // read in full.
  std::string registered = R"({"registered_peers":[)";
  for (std::size_t i = 0; i < kMaxPeersPerSource; ++i) {
    if (i) registered += ',';
    registered += R"({"ip":")" + longest_ip + R"(","port":65535,"name":")" + std::string(100, 'n') +
                  R"(","version":")" + std::string(40, 'v') + R"("})";
  }
  registered += "]}";
  std::string longest_urls = R"({"peers":[)";
  for (std::size_t i = 0; i < kMaxPeersPerSource; ++i) longest_urls += (i ? ",\"" : "\"") + longest_url + "\"";
  longest_urls += "]}";
  const std::string registry_too_large = fmt::format("the reply from the peer registry would take more than the {} bytes "
                                                   "of memory a peer list can take once read",
                                                   kMaxPeerListDocumentBytes);
  struct Row {
    const char* name;
    const Source& source;
    std::string body;
    Fetched expected;
  };
  // Short URLs that fill the reply stay under the text limit but go over the memory limit. A key
  // given twice is refused at decoding. The other rows are the largest replies that must still
  // succeed.
  const Row rows[] = {
      {"the most registered peers, each with the longest fields", sources[0], registered, kMaxPeersPerSource},
      {"the most URLs, each of the longest length", sources[1], longest_urls, kMaxPeersPerSource},
      {"one URL as long as the reply may be", sources[0],
       R"({"peers":["http://h/)" + std::string(kMaxPeerListReplyBytes - 40, 'a') + R"("]})", 1u},
      {"short URLs filling the reply", sources[0],
       R"({"peers":)" + orvo_test::json_list_of(R"("http://a:1")", kMaxPeerListReplyBytes - 20) + "}",
       std::unexpected(registry_too_large)},
      {"a key given twice", sources[0], R"({"peers":[],"peers":["http://a:1"]})",
       std::unexpected("error decoding response body: " + orvo_platform::log_text(R"(duplicate key "peers")"))},
      {"an address as long as the reply may be", sources[2],
       R"({"ip":")" + std::string(kMaxIpEchoReplyBytes - 10, '1') + R"("})", kMaxIpEchoReplyBytes - 10},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.source.name << ", " << row.name);
    // Every row body fits the text limit, so any failure comes from the document itself, not from
    // its length.
    ASSERT_LE(row.body.size(), row.source.text_bytes);
    hostile.reply(row.body, true);
    EXPECT_EQ(row.source.fetch(), row.expected);
  }

  // The registration's answer is not read, and is taken no longer than a peer list either.
  hostile.reply(orvo_test::hostile_shapes(kMaxPeerListReplyBytes)[1]);
  LogCapture log;
  // The echo gets the same oversized reply. The registration attempt only logs a warning naming
  // the full registration URL and the peer-list limit.
  d.try_register_peer("http://127.0.0.1:12346");
  EXPECT_TRUE(contains(log.take(), "⚠️ Peer registration skipped: response body from " +
                                       hostile.url("/api/peer-registration.php") + " exceeds the limit of " +
                                       std::to_string(kMaxPeerListReplyBytes) + " bytes"));
}

TEST_F(PeerDiscoveryTest, ConstructionReadsAFreshCacheOnly) {
  write_cache({"http://cached:1", "file:///etc/passwd"}, kNow - kCacheMaxAgeSeconds);
  {
    LogCapture log;
    auto d = make();
    EXPECT_TRUE(contains(log.take(), "📂 Loaded 2 cached peers from disk"));
    EXPECT_TRUE(has(d.current_peers(), "http://cached:1"));
    EXPECT_FALSE(has(d.current_peers(), "file:///etc/passwd"));
  }
  // One second past the limit makes the cache stale: construction warns and keeps only the
  // built-ins.
  write_cache({"http://stale:1"}, kNow - kCacheMaxAgeSeconds - 1);
  LogCapture log;
  auto d = make();
  EXPECT_TRUE(contains(log.take(), "⚠️ Cached peers are older than 7 days, will refresh"));
  EXPECT_EQ(d.current_peers().size(), 2u);
}

TEST_F(PeerDiscoveryTest, CacheAgeLimits) {
  // Only ages from 0 to 604,800 seconds (7 days) are accepted. Timestamps ahead of the clock, and
  // values at the top of the 64-bit range, are refused as well.
  struct Case {
    const char* name;
    std::uint64_t last_updated;
    std::optional<std::string> error;
  } cases[] = {
      {"just written", kNow, std::nullopt},
      {"exactly 7 days", kNow - 604'800, std::nullopt},
      {"one second older", kNow - 604'801, "Cache expired"},
      {"one second in the future", kNow + 1, "Cache expired"},
      {"epoch", 0, "Cache expired"},
      {"2^63: far in the future", std::uint64_t{1} << 63, "Cache expired"},
      {"the largest time", UINT64_MAX, "Cache expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_cache({"http://p:1"}, c.last_updated);
    auto r = load_cached_peers(cache_path(), kNow);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r.has_value());
    }
  }
  // A missing file and a file without last_updated each fail with their own message.
  EXPECT_EQ(load_cached_peers(tmp_.path() / "missing.json", kNow).error(), "Cache file does not exist");
  std::ofstream(cache_path()) << "{\"peers\":[]}";
  EXPECT_EQ(load_cached_peers(cache_path(), kNow).error(), "missing field `last_updated`");
}

TEST_F(PeerDiscoveryTest, UnwritableCacheOnlyWarns) {
  // A file where the cache folder should be.
  std::ofstream(tmp_.path() / "orvochain") << "x";
  auto d = make();
  LogCapture log;
  auto peers = d.refresh_peers();
  EXPECT_TRUE(contains(log.take(), "⚠️ Failed to create cache directory"));
  EXPECT_EQ(peers.size(), 2u);
}

TEST_F(PeerDiscoveryTest, RegistrationSendsPublicAddressAndPort) {
  auto d = make();
  // The echo reply gives the address, and the port comes from the URL. The echo must have been
  // asked for JSON.
  d.try_register_peer("http://127.0.0.1:12346");
  EXPECT_EQ(services_.echo_query(), "json");

  services_.set_echo(503, "");
  // When the echo fails, the address comes from the URL host. Port 80 counts as no port, so 12345
  // is sent.
  d.try_register_peer("http://127.0.0.1:80");  // the scheme's default port counts as none

  services_.set_echo(200, "<html>not json</html>");
  // When the echo is not JSON, the URL host is used, lowercased, together with its explicit port.
  d.try_register_peer("https://Node.Example:8443/");

  auto sent = services_.registrations();
  ASSERT_EQ(sent.size(), 3u);
  // The body keys come out in alphabetical order, which is why exact text can be compared.
  EXPECT_EQ(sent[0], R"({"ip":"203.0.113.7","name":"OrvoChain Desktop Wallet","port":12346,"version":"2.0.0"})");
  EXPECT_EQ(sent[1], R"({"ip":"127.0.0.1","name":"OrvoChain Desktop Wallet","port":12345,"version":"2.0.0"})");
  EXPECT_EQ(sent[2], R"({"ip":"node.example","name":"OrvoChain Desktop Wallet","port":8443,"version":"2.0.0"})");
}

TEST_F(PeerDiscoveryTest, RegistrationFailuresAreLoggedNotReturned) {
  auto d = make();
  {
    services_.set_register_status(500);
    LogCapture log;
    // An error status from the registry is logged as such, not as a skipped registration.
    d.try_register_peer("http://127.0.0.1:12345");
    const std::string out = log.take();
    EXPECT_TRUE(contains(out, "⚠️ Peer registry returned status 500 Internal Server Error"));
    EXPECT_FALSE(contains(out, "Peer registration skipped"));
  }
  {
    LogCapture log;
    d.try_register_peer("not a url");
    // A URL that cannot be parsed is skipped before any request; the warning quotes it.
    EXPECT_TRUE(contains(log.take(), "⚠️ Peer registration skipped: Invalid RPC endpoint 'not a url': "));
  }
  auto closed = make(orvo_test::closed_loopback_url());
  LogCapture log;
  closed.try_register_peer("http://127.0.0.1:12345");
  EXPECT_TRUE(contains(log.take(), "⚠️ Peer registration skipped: error sending request"));
}

TEST_F(PeerDiscoveryTest, DiscoveryAsksTheRegistryOnlyForItsOwnHost) {
  services_.set_list(200, R"({"peers":["http://found:1"]})");
  auto d = make();
  // A peer on another host is returned as the only addition, without a list request.
  auto added = d.discover_peers_from_peer("http://other-host:12345");
  EXPECT_EQ(added, std::vector<std::string>{"http://other-host:12345"});
  EXPECT_EQ(services_.list_requests(), 0);

  LogCapture log;
  // When the peer's host is the registry's, the registry list is fetched. The found peers come
  // first and the peer itself last, and the logged count covers only the found ones.
  added = d.discover_peers_from_peer(builtin_rpc());  // names the registry host (127.0.0.1)
  EXPECT_TRUE(contains(log.take(), "🔍 Discovered 1 peers from " + builtin_rpc()));
  EXPECT_EQ(added, (std::vector<std::string>{"http://found:1", builtin_rpc()}));
  EXPECT_TRUE(has(d.current_peers(), "http://found:1"));
}

TEST(NetworkEndpoints, EnvironmentOverridesTheBuildDefaults) {
  orvo_test::ScopedEnv registry("ORVOCHAIN_REGISTRY_URL", "http://127.0.0.1:9000/");
  orvo_test::ScopedEnv seed("ORVOCHAIN_SEED_RPC_URL", "http://127.0.0.1:9001");
  orvo_test::ScopedEnv echo("ORVOCHAIN_IP_ECHO_URL", "http://127.0.0.1:9002/ip?x=1");
  auto e = NetworkEndpoints::from_environment();
  // The trailing slash of the registry override does not double in the joined paths.
  EXPECT_EQ(e.registry_rpc_url(), "http://127.0.0.1:9000/rpc");
  EXPECT_EQ(e.registry_list_url(), "http://127.0.0.1:9000/api/peer-registration.php");
  EXPECT_EQ(e.static_list_url(), "http://127.0.0.1:9000/peers-production.json");
  EXPECT_EQ(e.seed_rpc_url, "http://127.0.0.1:9001");
  // The echo override already has a query string, so format=json is appended with "&".
  EXPECT_EQ(e.ip_echo_query_url(), "http://127.0.0.1:9002/ip?x=1&format=json");
  EXPECT_EQ(e.registry_host(), "127.0.0.1");

  orvo_test::ScopedEnv unset("ORVOCHAIN_REGISTRY_URL", std::nullopt);
  // Once the variable is unset, the build default base returns.
  EXPECT_EQ(NetworkEndpoints::from_environment().registry_base, "https://localhost");

  // An override holding control characters names no server: the build default
  // stands, and the warning shows the value escaped.
  orvo_test::ScopedEnv odd_seed("ORVOCHAIN_SEED_RPC_URL", "http://127.0.0.1:9001/\xc2\x9b" "2J");
  orvo_test::ScopedEnv odd_echo("ORVOCHAIN_IP_ECHO_URL", "http://127.0.0.1:9002/\x7f");
  LogCapture log;
  e = NetworkEndpoints::from_environment();
  const std::string out = log.take();
  // Both overrides are refused, so their build defaults stand.
  EXPECT_EQ(e.seed_rpc_url, "http://127.0.0.1:8545");
  EXPECT_EQ(e.ip_echo_url, "https://localhost/ip");
  EXPECT_TRUE(contains(out, R"(⚠️ Ignoring ORVOCHAIN_SEED_RPC_URL "http://127.0.0.1:9001/\u009b2J": not a URL)")) << out;
  EXPECT_TRUE(contains(out, R"(⚠️ Ignoring ORVOCHAIN_IP_ECHO_URL "http://127.0.0.1:9002/\u007f": not a URL)")) << out;
}

}  // namespace
