#include "node/pull_sync.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/block_memory.hpp"
#include "core/failing_allocator.hpp"
#include "core/header_hash_scope.hpp"
#include "log_capture.hpp"
#include "support/deadline.hpp"
#include "support/recording_storage.hpp"
#include "sync_peers.hpp"

namespace orvochain_fullnode_wallet::pull_sync {
namespace {

using namespace std::chrono_literals;
using orvo_node_test::block_result;
using orvo_node_test::chain_info;
using orvo_node_test::contains;
using orvo_node_test::Json;
using orvo_node_test::requested_height;
using orvo_node_test::ScriptedPeer;

orvo_platform::HttpClient quick_client() {
  orvo_platform::HttpClientOptions options;
  options.request_timeout = 1500ms;
  options.connect_timeout = 1000ms;
  return *orvo_platform::HttpClient::create(options);
}

std::vector<std::string> hashes(const orvochain_core::SharedBlockchain& chain) {
  std::vector<std::string> out;
  // Named, so the chain store stays locked for the whole loop (a temporary guard in
  // the range expression would be released before the first iteration).
  auto guard = chain->lock();
  for (const auto& b : guard->blocks()) out.push_back(b.header.hash);
  return out;
}

struct SyncFixture : ::testing::Test {
  orvo_test::TempFolder dir_a;
  orvo_test::TempFolder dir_b;
  orvochain_core::SharedBlockchain a = orvo_node_test::open_chain(dir_a.path());
  orvochain_core::SharedBlockchain b = orvo_node_test::chain_on_same_genesis(dir_b.path(), a);
  orvo_test::TestAccount miner = orvo_test::TestAccount::generate();
  SyncHandles handles{quick_client(), b, std::make_shared<std::atomic<std::uint64_t>>(0)};

  void grow_a(int blocks) {
    auto guard = a->lock();
    orvo_test::mine_empty_blocks(*guard, miner.address, blocks);
  }
  // A's blocks, for scripted peers to serve.
  std::vector<orvochain_core::Block> a_blocks() { return a->lock()->blocks(); }
};

TEST_F(SyncFixture, PullsEveryMissingBlockAcrossBatches) {
  grow_a(120);
  orvo_node_test::RealPeer peer(a);
  orvo_node_test::LogCapture log;
  ASSERT_TRUE(sync_with_peer_list({peer.url()}, handles));
  const std::string text = log.take();
  EXPECT_EQ(hashes(b), hashes(a));
  EXPECT_EQ(handles.network_height->load(), 120u);
  EXPECT_TRUE(contains(text, "📦 Syncing batch: 1 to 100 (100 blocks)"));
  EXPECT_TRUE(contains(text, "📦 Syncing batch: 101 to 120 (20 blocks)"));
  EXPECT_TRUE(contains(text, "📊 Sync progress: 100/120 blocks synced (83%)"));
  EXPECT_TRUE(contains(text, "✅ Genesis blocks match"));
  EXPECT_TRUE(contains(text, "✅ Successfully synced 120 blocks from " + peer.url()));
  // Asked once, so said once.
  const std::string attempt = "🌐 Attempting sync with " + peer.url();
  EXPECT_EQ(text.find(attempt), text.rfind(attempt));

  // A second sync finds nothing to do.
  ASSERT_TRUE(sync_with_peer_list({peer.url()}, handles));
  EXPECT_EQ(b->lock()->height(), 120u);
}

// Answers every connection with the head of a reply and half its body, then
// closes: a peer that dies mid-reply.
class HalfReplyPeer {
 public:
  HalfReplyPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
      throw std::runtime_error("listen failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        (void)::recv(c, buf, sizeof buf, 0);
        const std::string partial = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"hei";
        (void)::send(c, partial.data(), partial.size(), MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  ~HalfReplyPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(SyncFixture, EmptyListAndUnreachablePeersFail) {
  auto empty = sync_with_peer_list({}, handles);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "No peers available for synchronization");

  orvo_test::SilentListener silent;  // accepts, never answers: runs into the timeout
  HalfReplyPeer half;
  orvo_node_test::LogCapture log;
  auto none = sync_with_peer_list({orvo_test::closed_loopback_url(), silent.url(), half.url()}, handles);
  const std::string text = log.take();
  EXPECT_TRUE(contains(text, "⚠️ Failed to sync with " + half.url() + ": ")) << text;
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Failed to sync with any discovered peer");
  EXPECT_EQ(b->lock()->height(), 0u);
}

// A peer that is not ahead does not end the sync: the one ahead is still pulled.
TEST_F(SyncFixture, PeerNotAheadDoesNotStopTheSync) {
  grow_a(5);
  orvo_test::TempFolder dir_c;
  auto c = orvo_node_test::chain_on_same_genesis(dir_c.path(), a);  // stays at height 0
  orvo_node_test::RealPeer behind(c);
  orvo_node_test::RealPeer ahead(a);
  ASSERT_TRUE(sync_with_peer_list({behind.url(), ahead.url()}, handles));
  EXPECT_EQ(hashes(b), hashes(a));
  EXPECT_EQ(handles.network_height->load(), 5u);
}

// A liar claims a great height and serves a forged block 4: blocks 1-3 are
// taken from it, the forgery is refused, and the honest peer finishes the chain.
TEST_F(SyncFixture, ForgedBlockIsRefusedAndTheHonestPeerFinishes) {
  grow_a(8);
  const auto blocks = a_blocks();
  ScriptedPeer liar([&](const std::string& method, const Json& params) -> std::optional<Json> {
    if (method == "orvo_getBlockchainInfo") return chain_info(1000);
    auto h = requested_height(params);
    if (!h || *h >= blocks.size()) return std::nullopt;
    auto block = blocks[*h];
    if (*h == 4) {
      block.header.miner = orvo_test::TestAccount::generate().address;  // reward to the forger
      orvo_test::solve(block);                                        // still a valid proof of work
      block.header.previous_hash = std::string(64, 'a');
    }
    return block_result(block);
  });
  orvo_node_test::RealPeer honest(a);

  orvo_node_test::LogCapture log;
  ASSERT_TRUE(sync_with_peer_list({honest.url(), liar.url()}, handles));
  const std::string text = log.take();
  EXPECT_EQ(hashes(b), hashes(a));
  EXPECT_TRUE(contains(text, "❌ Failed to add block 4 to blockchain"));
  EXPECT_TRUE(contains(text, "⚠️ Peer " + liar.url() + " did not return full block data"));
  // The claim it could not back does not count as the network's height.
  EXPECT_EQ(handles.network_height->load(), 8u);
  // The local chain stayed valid: it reopens to the same blocks.
  auto state_before = b->lock()->state();
  b.reset();
  handles.chain.reset();
  auto reopened = orvo_node_test::open_chain(dir_b.path());
  EXPECT_EQ(hashes(reopened), hashes(a));
  EXPECT_EQ(reopened->lock()->state(), state_before);
}

// Later heights are requested while earlier blocks go in, and the blocks that
// have arrived are written together: every write holds whole blocks with their
// height and snapshot, a height the peer cannot serve ends the pull exactly
// there, and the replies fetched for the heights after it are neither added
// nor logged.
TEST_F(SyncFixture, AGapEndsThePullThereThoughLaterHeightsWereFetched) {
  grow_a(120);
  auto log_of_writes = std::make_shared<orvo_test::WriteLog>();
  orvo_test::TempFolder dir_c;
  auto recorded = orvochain_core::Blockchain::new_with_genesis(
      orvo_test::recording_rocks_storage(dir_c.path() / "blockchain.db", log_of_writes), *a->lock()->get_block(0));
  ASSERT_TRUE(recorded);
  b = orvo_node_test::share(std::move(*recorded));
  handles.chain = b;
  const auto blocks = a_blocks();
  ScriptedPeer gap([&](const std::string& method, const Json& params) -> std::optional<Json> {
    if (method == "orvo_getBlockchainInfo") return chain_info(120);
    const auto h = requested_height(params).value_or(0);
    if (h == 57) return std::nullopt;
    if (h > 57) return Json{{"height", h}};  // would log a summary warning if it were used
    return block_result(blocks[h]);
  });
  orvo_node_test::LogCapture log;
  auto r = sync_with_peer_endpoint(gap.url(), handles);
  const std::string text = log.take();
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(b->lock()->height(), 56u);
  EXPECT_TRUE(contains(text, "⚠️ Error syncing block 57: RPC response contained no result - stopping batch")) << text;
  EXPECT_FALSE(contains(text, "summary format for block 58")) << text;

  orvo_node_test::RealPeer honest(a);
  ASSERT_TRUE(sync_with_peer_list({honest.url()}, handles));
  EXPECT_EQ(hashes(b), hashes(a));
  orvo_test::expect_block_batches_whole(log_of_writes->written());
}

TEST_F(SyncFixture, BadRepliesEndThePullFromThatPeerOnly) {
  grow_a(3);
  const auto blocks = a_blocks();
  struct Case {
    const char* name;
    std::function<std::optional<Json>(std::uint64_t)> block_reply;
    const char* log_text;
  };
  const Case cases[] = {
      {"missing announced block", [](std::uint64_t) { return std::nullopt; }, "RPC response contained no result"},
      {"null block payload", [](std::uint64_t) { return Json{{"block", nullptr}}; }, "returned null block payload"},
      {"not an object", [](std::uint64_t) { return Json::array({1, 2}); }, "returned invalid data for height 1"},
      {"summary only",
       [&](std::uint64_t h) {
         const auto& hd = blocks[h].header;
         return Json{{"height", hd.height},
                     {"hash", hd.hash},
                     {"previous_hash", hd.previous_hash},
                     {"miner", hd.miner},
                     // One second off: the rebuilt header no longer gives the claimed hash.
                     {"timestamp", orvochain_core::UtcTime::from_unix(hd.timestamp.unix_seconds() + 1)
                                       ->to_canonical_text()},
                     {"transactions", 0}};
       },
       "RPC returned summary format for block 1"},
      {"unreadable block, no summary", [](std::uint64_t) { return Json{{"block", "junk"}}; },
       "Missing height in response for block 1"},
      {"block for another height", [&](std::uint64_t) { return block_result(blocks[2]); },
       "Failed to add block 1 to blockchain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer bad([&](const std::string& method, const Json& params) -> std::optional<Json> {
      if (method == "orvo_getBlockchainInfo") return chain_info(3);
      if (requested_height(params) == 0u) return block_result(blocks[0]);
      return c.block_reply(requested_height(params).value_or(0));
    });
    orvo_node_test::LogCapture log;
    auto r = sync_with_peer_endpoint(bad.url(), handles);
    const std::string text = log.take();
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_TRUE(contains(text, c.log_text)) << text;
    EXPECT_EQ(b->lock()->height(), 0u);
  }
}

TEST_F(SyncFixture, DifferentGenesisIsRefusedBeforeAnyBlockIsRequested) {
  orvo_test::TempFolder dir_c;
  auto c = orvo_node_test::open_chain(dir_c.path());  // its own local genesis
  {
    auto guard = c->lock();
    orvo_test::mine_empty_blocks(*guard, miner.address, 2);
  }
  orvo_node_test::RealPeer other_chain(c);
  orvo_node_test::LogCapture log;
  auto r = sync_with_peer_endpoint(other_chain.url(), handles);
  const std::string text = log.take();
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_TRUE(contains(text, "❌ Genesis block mismatch!"));
  EXPECT_FALSE(contains(text, "📦 Syncing batch"));
  EXPECT_EQ(b->lock()->height(), 0u);
}

// Two syncs racing over the same peer: the one that finds a block already in
// place carries on instead of abandoning the peer.
TEST_F(SyncFixture, ConcurrentSyncsBothSucceed) {
  grow_a(30);
  orvo_node_test::RealPeer peer(a);
  NodeResult<void> first;
  NodeResult<void> second;
  std::thread t1([&] { first = sync_with_peer_list({peer.url()}, handles); });
  std::thread t2([&] { second = sync_with_peer_list({peer.url()}, handles); });
  t1.join();
  t2.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(hashes(b), hashes(a));
}

// Pull-sync into a store that records its writes and whose disk fills up after
// `allowed` more batches: the chain in memory never gets ahead of what the disk
// holds, and once the disk has room the sync finishes with every block stored
// together with its height and the state after it.
TEST_F(SyncFixture, SyncedBlocksAreStoredWholeAndNeverAheadOfTheDisk) {
  grow_a(2);
  {
    auto guard = a->lock();
    const auto other = orvo_test::TestAccount::generate();
    for (std::uint64_t nonce = 0; nonce < 8; ++nonce) {
      auto tx = orvo_test::signed_transfer(miner, other.address, orvochain_core::kUnitsPerOrvo, nonce);
      ASSERT_TRUE(guard->add_block(orvo_test::make_next_block(*guard, {tx}, miner.address)));
    }
  }
  const auto genesis = *a->lock()->get_block(0);
  orvo_node_test::RealPeer peer(a);
  for (std::size_t allowed : {0u, 3u}) {
    SCOPED_TRACE(::testing::Message() << allowed << " batches allowed");
    orvo_test::TempFolder dir_c;
    auto log = std::make_shared<orvo_test::WriteLog>();
    auto created = orvochain_core::Blockchain::new_with_genesis(
        orvo_test::recording_rocks_storage(dir_c.path() / "blockchain.db", log), genesis);
    ASSERT_TRUE(created) << created.error().message();
    SyncHandles to_c{quick_client(), orvo_node_test::share(std::move(*created)),
                     std::make_shared<std::atomic<std::uint64_t>>(0)};

    log->refuse_after(allowed);
    {
      orvo_node_test::LogCapture quiet;
      (void)sync_with_peer_list({peer.url()}, to_c);
    }
    if (allowed == 0) {
      EXPECT_GT(log->refused_count(), 0u);
    }
    auto durable = orvo_test::durable_chain(log->written());
    ASSERT_TRUE(durable);
    {
      auto guard = to_c.chain->lock();
      EXPECT_EQ(guard->height(), durable->height);
      EXPECT_TRUE(guard->state() == durable->state) << "the state in memory is not the one on disk";
    }

    log->allow();
    ASSERT_TRUE(sync_with_peer_list({peer.url()}, to_c));
    EXPECT_EQ(hashes(to_c.chain), hashes(a));
    orvo_test::expect_block_batches_whole(log->written());
  }
}

TEST_F(SyncFixture, StopRequestEndsTheSyncBetweenRequests) {
  grow_a(20);
  orvo_node_test::RealPeer peer(a);
  std::stop_source stop;
  stop.request_stop();
  auto r = sync_with_peer_list({peer.url()}, handles, stop.get_token());
  EXPECT_FALSE(r);
  EXPECT_EQ(b->lock()->height(), 0u);
}

// A sync made inside a cancel scope (as a window's job makes it, with no stop
// token of its own) ends when the scope is stopped: the requests made ahead of
// the acceptor, on other threads, stop with it. The peer holds one height's
// reply until the scope is stopped, then answers every request.
TEST_F(SyncFixture, CancelledScopeStopsTheRequestsMadeAhead) {
  constexpr std::uint64_t kHeld = 20;
  const std::uint64_t remote = kHeld + kFetchWindow + 30;
  grow_a(static_cast<int>(remote));
  const auto blocks = a_blocks();
  std::mutex mutex;
  std::condition_variable_any changed;
  bool held = false;
  bool cancelled = false;
  ScriptedPeer peer([&](const std::string& method, const Json& params) -> std::optional<Json> {
    if (method == "orvo_getBlockchainInfo") return chain_info(remote);
    const auto h = requested_height(params).value_or(0);
    if (h == kHeld) {
      std::unique_lock lock(mutex);
      held = true;
      changed.notify_all();
      changed.wait(lock, [&] { return cancelled; });
    }
    return block_result(blocks[h]);
  });
  std::stop_source cancel;
  std::jthread sync([&] {
    const orvo_platform::CancelScope scope(cancel.get_token());
    (void)sync_with_peer_endpoint(peer.url(), handles);
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held; });
  }
  cancel.request_stop();
  {
    std::lock_guard lock(mutex);
    cancelled = true;
  }
  changed.notify_all();
  sync.join();
  // At most the heights fetched before the stop went in, never the rest.
  EXPECT_LT(b->lock()->height(), kHeld + kFetchWindow);
}

// The checks of the block alone, the header hash above all (seconds with a
// memory-hard variant), run before the chain store is locked: every fetched
// block's hash is computed, none of them while the lock is held.
TEST_F(SyncFixture, NoHeaderHashIsComputedWhileTheChainIsLocked) {
  grow_a(150);
  orvo_node_test::RealPeer peer(a);
  const std::uint64_t all_before = orvochain_core::header_hashes_computed();
  const std::uint64_t locked_before = orvochain_core::header_hashes_in_no_hash_scope();
  ASSERT_TRUE(sync_with_peer_list({peer.url()}, handles));
  EXPECT_EQ(hashes(b), hashes(a));
  EXPECT_GE(orvochain_core::header_hashes_computed() - all_before, 150u);
  EXPECT_EQ(orvochain_core::header_hashes_in_no_hash_scope() - locked_before, 0u);
}

// A forged block 2 in a run of 8 costs the two header hashes it needs (blocks
// 1 and 2 of the run), not one per block of the run: the run is checked no
// further than its first refused block. The first block pulled (height 2)
// is requested alone; the peer then holds the run's first block (height 3)
// until it has answered for the seven after it, so that they arrive together.
TEST_F(SyncFixture, AForgedBlockInARunCostsOnlyTheHeaderHashesItNeeds) {
  grow_a(10);
  const auto blocks = a_blocks();
  {
    auto guard = b->lock();  // at height 1: no genesis check, which may hash a header of its own
    ASSERT_TRUE(guard->add_block(blocks[1]));
  }
  std::mutex mutex;
  std::condition_variable changed;
  int answered_after_first = 0;
  ScriptedPeer peer([&](const std::string& method, const Json& params) -> std::optional<Json> {
    if (method == "orvo_getBlockchainInfo") return chain_info(10);
    const auto h = std::min<std::uint64_t>(requested_height(params).value_or(0), 10);
    if (h == 3) {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, 1s, [&] { return answered_after_first >= 7; });  // bounded: within the request timeout
    }
    auto block = blocks[h];
    if (h == 4) block.header.nonce += 1;  // claims the hash of another nonce
    if (h > 3) {
      std::lock_guard lock(mutex);
      ++answered_after_first;
      changed.notify_all();
    }
    return block_result(block);
  });
  orvo_node_test::LogCapture log;
  const std::uint64_t hashed = orvochain_core::header_hashes_computed();
  auto r = sync_with_peer_endpoint(peer.url(), handles);
  const std::uint64_t computed = orvochain_core::header_hashes_computed() - hashed;
  const std::string text = log.take();
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(b->lock()->height(), 3u);
  EXPECT_TRUE(contains(text, "❌ Failed to add block 4 to blockchain")) << text;
  EXPECT_TRUE(contains(text, "Invalid block hash")) << text;
  // Block 2, alone, then blocks 3 and 4 of the run.
  RecordProperty("header_hashes_for_a_forged_block_2_in_a_run_of_8", std::to_string(computed - 1));
  EXPECT_EQ(computed, 3u);
}

// Memory that runs out while a peer's blocks are checked fails the sync with
// that peer, with its line, and the next peer brings the chain up. The
// allocation that fails is the first one made after a header hash has begun:
// inside the checks of the first block pulled.
std::atomic<std::uint64_t> hashes_before_failure{0};
bool a_header_hash_has_begun() { return orvochain_core::header_hashes_computed() > hashes_before_failure.load(); }

TEST_F(SyncFixture, MemoryThatRunsOutInTheChecksFailsThatPeerOnly) {
  grow_a(2);
  {
    // Past the genesis check, which may hash a header of its own; one block to
    // pull, so that no other request is being read while it is checked.
    auto guard = b->lock();
    ASSERT_TRUE(guard->add_block(a_blocks()[1]));
  }
  orvo_node_test::RealPeer first(a);
  orvo_node_test::RealPeer second(a);
  orvo_node_test::LogCapture log;
  hashes_before_failure = orvochain_core::header_hashes_computed();
  orvo_test::fail_allocation_once(&a_header_hash_has_begun);
  auto r = sync_with_peer_list({first.url(), second.url()}, handles);
  const bool never_failed = orvo_test::cancel_allocation_failure();
  const std::string text = log.take();
  EXPECT_FALSE(never_failed);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(contains(text, "⚠️ Failed to sync with " + first.url() + ": Out of memory while checking blocks"))
      << text;
  EXPECT_TRUE(contains(text, "✅ Synced with " + second.url())) << text;
  EXPECT_EQ(hashes(b), hashes(a));
}

// A peer that serves large replies (padded) never makes the node hold more
// than the budget; a reply above the budget is fetched alone. The padding is
// let go once read: what is held is the blocks, counted by their memory. The
// requests after the first are sized after what a reply took at its peak,
// padding and all, so none is cut and asked for again, and that peak counts
// in what the budget saw taken.
TEST_F(SyncFixture, FetchedRepliesStayUnderTheByteBudget) {
  grow_a(24);
  const auto blocks = a_blocks();
  constexpr std::size_t kBudget = 256u << 10;
  struct Case {
    const char* name;
    std::size_t padding;
  };
  const Case cases[] = {
      {"replies of a quarter of the budget", kBudget / 4},
      {"replies above the budget", kBudget + kBudget / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string padding(c.padding, 'p');
    std::mutex mutex;
    std::map<std::uint64_t, int> asked;  // block requests per height
    ScriptedPeer large([&](const std::string& method, const Json& params) -> std::optional<Json> {
      if (method == "orvo_getBlockchainInfo") return chain_info(24);
      const auto h = requested_height(params).value_or(0);
      if (h >= blocks.size()) return std::nullopt;
      {
        std::lock_guard lock(mutex);
        ++asked[h];
      }
      Json reply = block_result(blocks[h]);
      reply["padding"] = padding;
      return reply;
    });
    orvo_test::TempFolder dir_c;
    SyncHandles to_c = handles;
    // The node's own request timeout: padded replies are slow to make on a busy machine.
    orvo_platform::HttpClientOptions options;
    options.request_timeout = 10s;
    to_c.client = *orvo_platform::HttpClient::create(options);
    to_c.chain = orvo_node_test::chain_on_same_genesis(dir_c.path(), a);
    to_c.fetch_budget = std::make_shared<FetchBudget>(kBudget);
    {
      orvo_node_test::LogCapture quiet;
      ASSERT_TRUE(sync_with_peer_list({large.url()}, to_c));
    }
    EXPECT_EQ(hashes(to_c.chain), hashes(a));
    const std::size_t most_held = to_c.fetch_budget->held_high_water();
    RecordProperty("most_held_bytes_padding_" + std::to_string(c.padding), std::to_string(most_held));
    EXPECT_GT(most_held, 0u);
    EXPECT_LT(most_held, c.padding) << "the padding is not held";
    EXPECT_LE(most_held, kBudget);
    EXPECT_GE(to_c.fetch_budget->taken_high_water(), c.padding);
    std::lock_guard lock(mutex);
    for (std::uint64_t h = 1; h < blocks.size(); ++h) EXPECT_EQ(asked[h], 1) << "block " << h;
  }
}

// A peer whose first block is small and whose later replies are large (padded):
// the requests sized after the first reply are cut at their limit and asked
// for again, alone, with room for the largest reply, and the blocks arrive.
// Two pulls at once (as the node's initial and periodic syncs pull side by
// side) draw on the node's one budget: the bytes reserved for requests in
// flight and held stay within it together. Before, a request's estimate was
// no limit and each pull had a budget of its own.
TEST_F(SyncFixture, LargeRepliesAfterASmallOneStayWithinTheNodesBudget) {
  constexpr std::uint64_t kHeight = 24;
  grow_a(static_cast<int>(kHeight));
  const auto blocks = a_blocks();
  constexpr std::size_t kCap = 1u << 20;
  constexpr std::size_t kBudget = 3 * kCap;
  const std::string padding(kCap / 3, 'p');
  std::mutex mutex;
  std::map<std::uint64_t, int> asked;  // block requests per height
  ScriptedPeer peer([&](const std::string& method, const Json& params) -> std::optional<Json> {
    if (method == "orvo_getBlockchainInfo") return chain_info(kHeight);
    const auto h = requested_height(params).value_or(0);
    if (h >= blocks.size()) return std::nullopt;
    {
      std::lock_guard lock(mutex);
      ++asked[h];
    }
    Json reply = block_result(blocks[h]);
    if (h > 1) reply["padding"] = padding;
    return reply;
  });
  orvo_platform::HttpClientOptions options;
  options.request_timeout = 10s;  // padded replies are slow to make on a busy machine
  options.max_body_bytes = kCap;
  orvo_test::TempFolder dir_c;
  SyncHandles node{*orvo_platform::HttpClient::create(options), orvo_node_test::chain_on_same_genesis(dir_c.path(), a),
                   std::make_shared<std::atomic<std::uint64_t>>(0), std::make_shared<FetchBudget>(kBudget)};
  for (int pulls : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << pulls << " pulls at once");
    orvo_test::TempFolder dir;
    SyncHandles handles = node;
    handles.chain = orvo_node_test::chain_on_same_genesis(dir.path(), a);
    {
      std::lock_guard lock(mutex);
      asked.clear();
    }
    std::vector<NodeResult<void>> results(static_cast<std::size_t>(pulls));
    {
      orvo_node_test::LogCapture quiet;
      std::vector<std::jthread> threads;
      for (auto& result : results) {
        threads.emplace_back([&] { result = sync_with_peer_list({peer.url()}, handles); });
      }
    }
    for (const auto& result : results) EXPECT_TRUE(result) << result.error().message;
    EXPECT_EQ(hashes(handles.chain), hashes(a));
    {
      std::lock_guard lock(mutex);
      EXPECT_GE(asked[2], 2) << "block 2's reply was cut and asked for again";
    }
    EXPECT_LE(node.fetch_budget->high_water(), kBudget);
    EXPECT_EQ(node.fetch_budget->in_use(), 0u);
  }
}

// Serves JSON-RPC replies whose text a test writes itself (and their
// Content-Encoding, when it gives one): shapes that the peer's own server
// never sends. Block requests for height 2 wait until `release_second()`
// holds (for at most 5 seconds), so that the node holds what it fetched past
// it meanwhile.
class RawPeer {
 public:
  struct Reply {
    std::string text;
    std::string encoding;
  };
  using Answer = std::function<Reply(std::uint64_t height)>;

  RawPeer(std::uint64_t height, Answer answer, std::function<bool()> release_second)
      : answer_(std::move(answer)), release_second_(std::move(release_second)) {
    http_.server().Post("/", [this, height](const httplib::Request& req, httplib::Response& res) {
      const auto request = orvochain_core::parse_json(req.body);
      const bool block = request && request->is_object() && request->value("method", "") == "orvo_getBlockByNumber";
      if (!block) {
        const Json info{{"id", 1}, {"jsonrpc", "2.0"}, {"result", chain_info(height)}};
        res.set_content(orvochain_core::dump_compact(info), "application/json");
        return;
      }
      const std::uint64_t h = requested_height((*request)["params"]).value_or(0);
      if (h == 2) {
        for (int waited = 0; waited < 500 && !release_second_(); ++waited) std::this_thread::sleep_for(10ms);
      }
      Reply reply = answer_(h);
      if (!reply.encoding.empty()) res.set_header("Content-Encoding", reply.encoding);
      res.set_content(std::move(reply.text), "application/json");
      if (h >= 3) ++answered_past_second_;
    });
    http_.start();
  }
  std::string url() const { return http_.url(); }
  int answered_past_second() const { return answered_past_second_.load(); }

 private:
  Answer answer_;
  std::function<bool()> release_second_;
  std::atomic<int> answered_past_second_{0};
  orvo_test::LoopbackHttpServer http_;
};

std::string rpc_reply(const std::string& result) { return R"({"id":1,"jsonrpc":"2.0","result":)" + result + "}"; }

std::string block_text(const orvochain_core::Block& block) {
  return orvochain_core::dump_compact(*orvochain_core::write_block_json(block));
}

// `unit` repeated, comma-separated, to about `size` bytes.
std::string repeated(const std::string& unit, std::size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() < size) out += (out.empty() ? "" : ",") + unit;
  return out;
}

std::string gzipped(const std::string& text) {
  httplib::detail::gzip_compressor gzip;
  std::string out;
  const bool done = gzip.compress(text.data(), text.size(), true, [&](const char* data, std::size_t n) {
    out.append(data, n);
    return true;
  });
  EXPECT_TRUE(done);
  return out;
}

// A peer whose block replies from height 3 on take a shape that costs far
// more memory once read than its text (or is compressed), while its reply for
// height 2 waits: whatever the shape, the bytes the budget counts (requests in
// flight with the room their replies may take, blocks held with the memory
// they take) never pass it, and the memory the replies took by their own
// count (text and document, document and block) stays within twice it. A
// reply that would take more than the most any reply may take fails with a
// clear error; a compressed reply is not expanded. Before, a reply was
// counted by its text alone: documents of empty arrays took about 16 times
// it unchecked, a block of short transfers was held at a quarter of its
// memory, and a compressed reply was expanded by the client.
TEST_F(SyncFixture, ReplyShapesStayWithinTheBudgetWhateverTheyBecome) {
  constexpr std::uint64_t kHeight = 12;
  grow_a(static_cast<int>(kHeight));
  const auto blocks = a_blocks();
  constexpr std::size_t kCap = 1u << 20;
  constexpr std::size_t kBudget = 2 * kCap;
  constexpr std::size_t kJunk = 600u << 10;
  // A reply's result, open for more members: the block, as the peer's server sends it.
  const auto block_member = [&](std::uint64_t h) { return R"({"block":)" + block_text(blocks[h]); };
  const auto beside = [&](std::string junk) {
    return [&, junk = std::move(junk)](std::uint64_t h) { return block_member(h) + junk; };
  };
  const std::string transfers =
      repeated(R"(["",0,"",null,0,0,"Transfer",[],"1970-01-01T00:00:00Z",null,0,0,"Pending",null])", 80'000);
  const auto transfer_block = [&](std::uint64_t h) {
    return R"({"header":)" + orvochain_core::dump_compact(orvochain_core::write_block_header_json(blocks[h].header)) +
           R"(,"transactions":[)" + transfers + "]}";
  };
  const auto transfer_block_read = orvochain_core::read_block_json(*orvochain_core::parse_json(transfer_block(3)));
  ASSERT_TRUE(transfer_block_read);
  const std::size_t transfer_block_memory = orvochain_core::block_memory_bytes(*transfer_block_read);
  const std::string too_large = "⚠️ Error syncing block 3: error decoding response body: a reply of ";
  struct Case {
    const char* name;
    std::function<std::string(std::uint64_t)> result;  // from height 3 on, open for more members
    bool gzip;
    std::uint64_t height_after;
    std::string line;               // in the log
    std::size_t held_at_least = 0;  // a block held while block 2 waits, counted by its memory
  };
  const Case cases[] = {
      {"blanks after the block", beside(std::string(kJunk, ' ')), false, kHeight, "✅ Successfully synced 12 blocks"},
      // Only block 3: held alone, it must count at its memory, not its text.
      {"a block of short array-form transfers",
       [&](std::uint64_t h) { return h == 3 ? R"({"block":)" + transfer_block(h) : block_member(h); }, false, 2,
       "❌ Failed to add block 3 to blockchain", transfer_block_memory},
      {"empty arrays beside the block", beside(R"(,"junk":[)" + repeated("[]", kJunk) + "]"), false, 2, too_large},
      {"empty objects beside the block", beside(R"(,"junk":[)" + repeated("{}", kJunk) + "]"), false, 2, too_large},
      // The reply's object, its result and the list take three of the reader's 128 levels.
      {"nesting to the reader's depth limit",
       beside(R"(,"junk":[)" + repeated(std::string(125, '[') + std::string(125, ']'), kJunk) + "]"), false, 2,
       too_large},
      // Each string's buffer grew to about 1.6 times its text as it was read.
      {"long strings beside the block",
       beside(R"(,"junk":[)" + repeated("\"" + std::string(300u << 10, 'x') + "\"", 900u << 10) + "]"), false, 2,
       too_large},
      {"a compressed reply", beside(std::string(kJunk, ' ')), true, 2,
       "⚠️ Error syncing block 3: error decoding response body: "},
  };
  orvo_platform::HttpClientOptions options;
  options.request_timeout = 10s;  // large replies are slow to make on a busy machine
  options.max_body_bytes = kCap;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvo_test::TempFolder dir;
    SyncHandles node{*orvo_platform::HttpClient::create(options), orvo_node_test::chain_on_same_genesis(dir.path(), a),
                     std::make_shared<std::atomic<std::uint64_t>>(0), std::make_shared<FetchBudget>(kBudget)};
    const auto answer = [&](std::uint64_t h) {
      const std::string text = rpc_reply((h < 3 ? block_member(h) : c.result(h)) + "}");
      return c.gzip && h >= 3 ? RawPeer::Reply{gzipped(text), "gzip"} : RawPeer::Reply{text};
    };
    std::unique_ptr<RawPeer> peer;
    peer = std::make_unique<RawPeer>(kHeight, answer, [&] {
      return peer->answered_past_second() > 0 && node.fetch_budget->held_high_water() >= c.held_at_least;
    });
    // A reply asked for again and again (a cut never settled) would never end
    // the sync; each case takes a few seconds.
    const orvo_test::Deadline deadline(30s);
    orvo_node_test::LogCapture log;
    const auto result = sync_with_peer_endpoint(peer->url(), node, deadline.token());
    const std::string text = log.take();
    ASSERT_FALSE(deadline.passed()) << "the sync did not end within the deadline";
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(node.chain->lock()->height(), c.height_after);
    EXPECT_TRUE(contains(text, c.line)) << text;
    EXPECT_LE(node.fetch_budget->high_water(), kBudget);
    EXPECT_LE(node.fetch_budget->taken_high_water(), 2 * kBudget);
    EXPECT_GE(node.fetch_budget->held_high_water(), c.held_at_least);
    EXPECT_EQ(node.fetch_budget->in_use(), 0u);
    RecordProperty(std::string(c.name) + ": most taken", std::to_string(node.fetch_budget->taken_high_water()));
  }
}

// A reply within the client's text cap may become a document larger than
// the cap once read: with the budget's room, less the client's buffers, for
// the first request (and any asked for again alone), it arrives. The peer
// answers every block with empty arrays beside it, some 100 KiB of text that
// take about 2 MiB once read, with a cap of 1 MiB and a budget of 4 MiB.
TEST_F(SyncFixture, AReplyThatOutgrowsTheTextCapOnceReadArrivesWithinTheBudget) {
  constexpr std::uint64_t kHeight = 6;
  grow_a(static_cast<int>(kHeight));
  const auto blocks = a_blocks();
  constexpr std::size_t kCap = 1u << 20;
  const std::string junk = R"(,"junk":[)" + repeated("[]", 100u << 10) + "]";
  orvo_platform::HttpClientOptions options;
  options.request_timeout = 10s;
  options.max_body_bytes = kCap;
  SyncHandles node{*orvo_platform::HttpClient::create(options), b, std::make_shared<std::atomic<std::uint64_t>>(0),
                   std::make_shared<FetchBudget>(4 * kCap)};
  RawPeer peer(
      kHeight,
      [&](std::uint64_t h) {
        return RawPeer::Reply{rpc_reply(R"({"block":)" + block_text(blocks[h]) + (h > 0 ? junk : "") + "}")};
      },
      [] { return true; });
  const orvo_test::Deadline deadline;
  orvo_node_test::LogCapture log;
  const auto result = sync_with_peer_endpoint(peer.url(), node, deadline.token());
  const std::string text = log.take();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(*result) << text;
  EXPECT_EQ(hashes(b), hashes(a));
  EXPECT_GT(node.fetch_budget->taken_high_water(), kCap) << "the replies took more than the cap once read";
  EXPECT_LE(node.fetch_budget->high_water(), 4 * kCap);
}

// The lines of a run come per block, in the order of acceptance (the hash
// comparison, "💾 Persisted", "✅ Added"), once the run is written; a refused
// block's lines end them, and the blocks fetched after it log nothing. The
// peer holds block 2 until it has answered for blocks 3 to 6, so that they
// arrive together and go in as one run.
TEST_F(SyncFixture, RunLinesComePerBlockAndNoneAfterARefusedBlock) {
  grow_a(8);
  const auto blocks = a_blocks();
  std::mutex mutex;
  std::condition_variable changed;
  int answered_after_2 = 0;
  ScriptedPeer peer([&](const std::string& method, const Json& params) -> std::optional<Json> {
    if (method == "orvo_getBlockchainInfo") return chain_info(8);
    const auto h = requested_height(params).value_or(0);
    if (h == 2) {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, 5s, [&] { return answered_after_2 >= 4; });  // bounded: never hangs the test
    }
    Json reply;
    if (h == 3) {
      auto forged = blocks[3];
      forged.header.previous_hash = std::string(64, 'a');
      reply = block_result(forged);
    } else if (h > 3) {
      const auto& hd = blocks[h].header;
      // A usable summary, which logs a warning of its own when it is used.
      reply = Json{{"height", hd.height},
                   {"hash", hd.hash},
                   {"previous_hash", hd.previous_hash},
                   {"miner", hd.miner},
                   {"timestamp", hd.timestamp.to_canonical_text()}};
    } else {
      reply = block_result(blocks[h]);
    }
    if (h >= 3 && h <= 6) {
      std::lock_guard lock(mutex);
      ++answered_after_2;
      changed.notify_all();
    }
    return reply;
  });
  orvo_node_test::LogCapture log;
  auto r = sync_with_peer_endpoint(peer.url(), handles);
  const std::string text = log.take();
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(b->lock()->height(), 2u);
  const std::vector<std::string> in_order = {
      "  Block 1 previous_hash: ",  "💾 Persisted block 1 ", "✅ Added block 1 ",
      "  Block 2 previous_hash: ",  "💾 Persisted block 2 ", "✅ Added block 2 ",
      "  Block 3 previous_hash: ",  "❌ HASH MISMATCH!",     "❌ Failed to add block 3 to blockchain",
      "⚠️ Failed to sync block 3 - stopping batch",
  };
  std::size_t at = 0;
  for (const auto& line : in_order) {
    const std::size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
    at = found + line.size();
  }
  for (const char* later : {"block 4", "block 5", "block 6", "block 7", "Block 4"}) EXPECT_FALSE(contains(text, later)) << text;
}

// Text a peer controls reaches the log quoted, escaped and shortened: a line
// feed or an escape sequence in it cannot forge or colour log lines, and a
// huge text does not become a huge line.
TEST_F(SyncFixture, PeerTextReachesTheLogQuotedAndShort) {
  grow_a(1);
  const auto blocks = a_blocks();
  const std::string hostile = "\n🎉 forged line\x1b[31m" + std::string(1 << 20, 'f');
  struct Case {
    const char* name;
    std::function<Json(const std::string& method, const Json& params)> reply;  // the whole JSON-RPC reply
    bool genesis_only;  // the local chain holds just its genesis: the genesis check runs
  };
  auto result = [](Json r) { return Json{{"id", 1}, {"jsonrpc", "2.0"}, {"result", std::move(r)}}; };
  const Case cases[] = {
      {"an RPC error message",
       [&](const std::string&, const Json&) {
         return Json{{"id", 1}, {"jsonrpc", "2.0"}, {"error", {{"code", -32000}, {"message", hostile}}}};
       },
       false},
      {"the previous hash of a refused block",
       [&](const std::string& method, const Json& params) {
         if (method == "orvo_getBlockchainInfo") return result(chain_info(2));
         auto block = blocks[std::min<std::uint64_t>(requested_height(params).value_or(0), 1)];
         if (block.header.height == 1) block.header.previous_hash = hostile;
         return result(block_result(block));
       },
       false},
      {"the hash of the peer's genesis block",
       [&](const std::string& method, const Json& params) {
         if (method == "orvo_getBlockchainInfo") return result(chain_info(1));
         auto block = blocks[0];
         // Shorter: a genesis reply longer than a genesis block can be is not read.
         if (requested_height(params) == 0u) block.header.hash = hostile.substr(0, 16u << 10);
         return result(block_result(block));
       },
       true},
  };
  {
    // Ahead of the peers of the first two cases, so the genesis check stays out of them.
    auto guard = b->lock();
    ASSERT_TRUE(guard->add_block(blocks[1]));
  }
  orvo_test::TempFolder dir_c;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvo_test::LoopbackHttpServer peer;
    peer.server().Post("/", [&](const httplib::Request& req, httplib::Response& res) {
      auto request = orvochain_core::parse_json(req.body);
      const Json params = request && request->contains("params") ? (*request)["params"] : Json::array();
      res.set_content(orvochain_core::dump_compact(c.reply(request ? request->value("method", "") : "", params)),
                      "application/json");
    });
    peer.start();
    SyncHandles own = handles;
    // Each reply carries a megabyte of text: slow to make and read on a busy machine.
    orvo_platform::HttpClientOptions options;
    options.request_timeout = 30s;
    own.client = *orvo_platform::HttpClient::create(options);
    if (c.genesis_only) own.chain = orvo_node_test::chain_on_same_genesis(dir_c.path() / c.name, a);

    orvo_node_test::LogCapture log;
    (void)sync_with_peer_list({peer.url()}, own);
    const std::string text = log.take();
    EXPECT_TRUE(contains(text, "\\n🎉 forged line\\u001b[31m")) << text.substr(0, 4000);
    EXPECT_FALSE(contains(text, "\n🎉 forged line"));
    EXPECT_FALSE(contains(text, "\x1b"));
    std::size_t longest = 0;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      longest = std::max(longest, end - start);
    }
    EXPECT_LT(longest, 1000u);
  }
}

}  // namespace
}  // namespace orvochain_fullnode_wallet::pull_sync
