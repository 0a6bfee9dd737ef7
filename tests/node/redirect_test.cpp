// A peer or a registry that answers with a redirect to another local service:
// the node's request goes nowhere else, and the failure is the reply of that
// peer or registry, named in the log with the redirect's status.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "log_capture.hpp"
#include "node/peer_discovery.hpp"
#include "node/pull_sync.hpp"
#include "support/hostile_replies.hpp"
#include "support/temp_folder.hpp"
#include "sync_peers.hpp"

namespace {

using namespace std::chrono_literals;
using orvo_node_test::contains;
using orvo_node_test::LogCapture;
namespace peer_discovery = orvochain_fullnode_wallet::peer_discovery;
namespace pull_sync = orvochain_fullnode_wallet::pull_sync;

// The five redirect statuses each test walks through in turn; every one must end as a failed
// reply, never as a request to the redirect's target.
constexpr int kRedirects[] = {301, 302, 303, 307, 308};

TEST(Redirects, APeerThatRedirectsIsAFailedPeerAndTheOtherServiceHearsNothing) {
  orvo_test::TempFolder dir;
  orvo_test::HostileReplyServer elsewhere;
  orvo_test::HostileReplyServer peer;
  orvo_platform::HttpClientOptions options;
  // The short timeouts bound each attempt, so a round that waits on a server ends in seconds
  // instead of hanging the test.
  options.request_timeout = 1500ms;
  options.connect_timeout = 1000ms;
  // The handles hold the client, the chain opened in the temporary folder and a counter starting
  // at zero. They are built once and reused for all five statuses, so the checks after the loop
  // cover every round.
  const pull_sync::SyncHandles handles{*orvo_platform::HttpClient::create(options),
                                       orvo_node_test::open_chain(dir.path()),
                                       std::make_shared<std::atomic<std::uint64_t>>(0)};
  for (const int status : kRedirects) {
    SCOPED_TRACE(status);
    // Each round points the same peer at the other server with a new status. The log capture is
    // made after this, so only this round's output is taken.
    peer.redirect(elsewhere.url("/"), status);
    LogCapture log;
    auto synced = pull_sync::sync_with_peer_list({peer.url()}, handles);
    const std::string out = log.take();
    ASSERT_FALSE(synced.has_value());
    // The returned error is the generic one. The redirect's status appears only in the log line,
    // which names the peer's url twice and the status text.
    EXPECT_EQ(synced.error().message, "Failed to sync with any discovered peer");
    EXPECT_TRUE(contains(out, "⚠️ Failed to sync with " + peer.url() + ": RPC call to " + peer.url() +
                                  " failed with status " + orvo_platform::http_status_text(status)))
        << out;
  }
  EXPECT_GT(peer.requests(), 0);
  EXPECT_EQ(elsewhere.requests(), 0);
  // After all rounds the chain still counts one block, so no redirected round added anything to
  // it.
  EXPECT_EQ(handles.chain->lock()->block_count(), 1u);
}

TEST(Redirects, ARegistryThatRedirectsIsAFailedSourceAndTheOtherServiceHearsNothing) {
  orvo_test::TempFolder dir;
  orvo_test::HostileReplyServer elsewhere;
  orvo_test::HostileReplyServer registry;
  peer_discovery::PeerDiscoveryConfig config;
  config.endpoints.registry_base = registry.url();
  config.endpoints.seed_rpc_url = "http://127.0.0.1:8545";
  // The IP echo url is also served by the registry, so fetch_public_ip meets the same redirect.
  config.endpoints.ip_echo_url = registry.url("/ip");
  config.cache_path = dir.path() / "peers_cache.json";
  config.request_timeout = 1500ms;
  config.connect_timeout = 1000ms;
  auto made = peer_discovery::PeerDiscovery::create(config);
  ASSERT_TRUE(made.has_value());
  const auto& discovery = *made;

  for (const int status : kRedirects) {
    SCOPED_TRACE(status);
    registry.redirect(elsewhere.url("/api/peer-registration.php"), status);
    const std::string shown = orvo_platform::http_status_text(status);
    LogCapture log;
    // One round exercises four registry-backed calls: refresh, register, discovery through a peer,
    // and the public IP fetch.
    const auto peers = discovery.refresh_peers();
    discovery.try_register_peer("http://127.0.0.1:12346");
    const auto added = discovery.discover_peers_from_peer(registry.url("/rpc"));
    const std::string out = log.take();
    // Refresh still yields two peers even though both of its registry fetches failed; the log
    // lines say cached or fallback peers are used.
    EXPECT_EQ(peers.size(), 2u);
    // Discovery through the redirecting registry adds only the url it was asked about.
    EXPECT_EQ(added, std::vector<std::string>{registry.url("/rpc")});
    EXPECT_TRUE(contains(out, "⚠️ Failed to fetch registry peers: HTTP status " + shown + " for url (" +
                                  registry.url("/api/peer-registration.php") + ") - using cached/fallback peers"))
        << out;
    EXPECT_TRUE(contains(out, "⚠️ Failed to fetch static peers: HTTP status " + shown + " for url (" +
                                  registry.url("/peers-production.json") + ") - using cached/fallback peers"))
        << out;
    EXPECT_TRUE(contains(out, "⚠️ Peer registry returned status " + shown)) << out;
    // The reported url carries the format=json query, so the client appends it to the configured
    // IP echo url.
    EXPECT_EQ(discovery.fetch_public_ip().error(),
              "HTTP status " + shown + " for url (" + registry.url("/ip?format=json") + ")");
  }
  EXPECT_GT(registry.requests(), 0);
  EXPECT_EQ(elsewhere.requests(), 0);
}

}  // namespace
