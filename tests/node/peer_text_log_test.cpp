// A peer's text in the node's log records, on the road a sync takes: escaped
// wherever it shows, whether the caller escaped it or not.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "log_capture.hpp"
#include "node/pull_sync.hpp"
#include "platform/log_text.hpp"
#include "sync_peers.hpp"

namespace orvochain_fullnode_wallet::pull_sync {
namespace {

using namespace std::chrono_literals;
using orvo_node_test::contains;
using orvo_node_test::Json;
using orvo_node_test::ScriptedPeer;

// A peer whose height is a string holding U+009B and DEL, and one reached
// through a URL holding U+009B (no source admits such a URL any more; the
// record escapes it all the same): the failure records show both escaped, and
// their raw bytes reach no record.
TEST(PeerTextInLog, HeightTextAndEndpointAreEscapedInTheSyncRecords) {
  orvo_test::TempFolder dir;
  orvo_platform::HttpClientOptions options;
  options.request_timeout = 1500ms;
  options.connect_timeout = 1000ms;
  SyncHandles handles{*orvo_platform::HttpClient::create(options), orvo_node_test::open_chain(dir.path()),
                      std::make_shared<std::atomic<std::uint64_t>>(0)};
  ScriptedPeer peer([](const std::string& method, const Json&) -> std::optional<Json> {
    if (method == "orvo_getBlockchainInfo") return Json{{"height", "\xc2\x9b" "2J\x7f"}};
    return std::nullopt;
  });
  const std::string odd_endpoint = peer.url() + "/\xc2\x9b" "2J";

  orvo_node_test::LogCapture log;
  auto r = sync_with_peer_list({peer.url(), odd_endpoint}, handles);
  const std::string out = log.take();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to sync with any discovered peer");
  EXPECT_TRUE(contains(out, "⚠️ Failed to sync with " + peer.url() +
                                R"(: invalid type: string "\u009b2J\u007f", expected u64)"))
      << out;
  EXPECT_TRUE(contains(out, "🌐 Attempting sync with " + peer.url() + R"(/\u009b2J)")) << out;
  for (const char* raw : {"\xc2\x9b", "\x7f"}) EXPECT_FALSE(contains(out, raw)) << orvo_platform::log_text(raw);
}

}  // namespace
}  // namespace orvochain_fullnode_wallet::pull_sync
