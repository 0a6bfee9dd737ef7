// The node's fetch budget as its pulls use it, seen from a peer: a request
// whose reply may be as large as the client's cap is served while another pull
// keeps small requests going (large reservations go first), and every block
// request in flight counts the allowance for the HTTP client's own buffers
// beside the reply it may receive.
#include "node/fetch_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.hpp"
#include "node/genesis_fetch.hpp"
#include "node/pull_sync.hpp"
#include "support/deadline.hpp"
#include "sync_peers.hpp"

namespace orvochain_fullnode_wallet::pull_sync {
namespace {

using namespace std::chrono_literals;
using orvo_node_test::block_result;
using orvo_node_test::chain_info;
using orvo_node_test::Json;
using orvo_node_test::requested_height;
using orvo_node_test::ScriptedPeer;

// A chain of `height` empty blocks to pull from, and a local chain on its
// genesis block that holds block 1 already: past the genesis check, so that
// every block request the peer sees is one of the pull's.
struct TwoChains {
  orvo_test::TempFolder source_dir;
  orvo_test::TempFolder local_dir;
  orvochain_core::SharedBlockchain source = orvo_node_test::open_chain(source_dir.path());
  orvochain_core::SharedBlockchain local = orvo_node_test::chain_on_same_genesis(local_dir.path(), source);
  std::vector<orvochain_core::Block> blocks;

  explicit TwoChains(std::uint64_t height) {
    orvo_node_test::LogCapture quiet;
    {
      auto guard = source->lock();
      auto run = orvo_test::make_next_blocks(*guard, std::vector<std::vector<orvochain_core::Transaction>>(height),
                                             orvo_test::TestAccount::generate().address);
      EXPECT_TRUE(guard->add_blocks(std::move(run)).status);
      blocks = guard->blocks();
    }
    EXPECT_TRUE(local->lock()->add_block(blocks.at(1)));
  }

  [[nodiscard]] bool in_step() const { return local->lock()->blocks() == source->lock()->blocks(); }
};

SyncHandles handles_with(const TwoChains& chains, std::size_t reply_cap, SharedFetchBudget budget) {
  orvo_platform::HttpClientOptions options;
  options.max_body_bytes = reply_cap;
  options.request_timeout = 10s;  // the node's own: a busy machine answers slowly
  return SyncHandles{*orvo_platform::HttpClient::create(options), chains.local,
                     std::make_shared<std::atomic<std::uint64_t>>(0), std::move(budget)};
}

// A wait for room for a reply of the client's cap, on a budget with room for
// that reply alone, begins while a pull has requests in flight and replies
// held. It is served once those are done: the pull makes no new request
// meanwhile. Without the precedence of large reservations it waited until the
// pull had ended, as the pull's small requests kept part of the budget
// counted all along. The bound is counted in the pull's requests, not in time.
TEST(FetchBudget, AWaitForTheCapGoesBeforeAnotherPullsNextRequests) {
  constexpr std::uint64_t kHeight = 250;
  // The peer holds this block back until the wait has begun: the pull then
  // has it in flight, and the blocks after it (a window of them) fetched and held.
  constexpr std::uint64_t kHeld = 20;
  constexpr std::size_t kCap = 1u << 20;
  constexpr std::size_t kRoom = kCap + kFetchRequestOverheadBytes;  // what a request of the cap reserves
  TwoChains chains(kHeight);

  std::mutex mutex;
  std::condition_variable changed;
  bool held_asked = false;
  bool waiting = false;
  bool released = false;
  std::atomic<std::uint64_t> block_requests{0};
  ScriptedPeer peer([&](const std::string& method, const Json& params) -> std::optional<Json> {
    if (method == "orvo_getBlockchainInfo") return chain_info(kHeight);
    const auto h = requested_height(params).value_or(0);
    if (h >= chains.blocks.size()) return std::nullopt;
    ++block_requests;
    if (h == kHeld) {
      std::unique_lock lock(mutex);
      held_asked = true;
      changed.notify_all();
      // Bounded by the client's own timeout.
      changed.wait_for(lock, 10s, [&] { return released; });
    }
    return block_result(chains.blocks[h]);
  });

  const auto budget = std::make_shared<FetchBudget>(kRoom);
  const SyncHandles handles = handles_with(chains, kCap, budget);
  const orvo_test::Deadline deadline;

  orvo_node_test::LogCapture quiet;
  NodeResult<void> pulled;
  std::thread pull([&] { pulled = sync_with_peer_list({peer.url()}, handles, deadline.token()); });
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 60s, [&] { return held_asked; });
  }
  std::optional<std::uint64_t> served_at;  // the pull's block requests by then
  std::thread wait([&] {
    {
      std::lock_guard lock(mutex);
      waiting = true;
    }
    changed.notify_all();
    if (auto room = budget->wait_for_room(kRoom, deadline.token())) served_at = block_requests.load();
  });
  std::uint64_t asked_before = 0;
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 60s, [&] { return waiting; });
    // Time for the wait to find no room and settle; nothing can serve it
    // before the held block is released.
    lock.unlock();
    std::this_thread::sleep_for(200ms);
    lock.lock();
    asked_before = block_requests.load();
    released = true;
  }
  changed.notify_all();
  wait.join();
  pull.join();
  (void)quiet.take();

  ASSERT_TRUE(served_at) << "the wait was not served within 60 s";
  const std::uint64_t asked_meanwhile = *served_at > asked_before ? *served_at - asked_before : 0;
  RecordProperty("pull_requests_before_the_cap_sized_wait_was_served", std::to_string(asked_meanwhile));
  // At most the requests already on their way when the wait began, one per
  // fetching thread; without the precedence, every request the pull had left.
  EXPECT_LE(asked_meanwhile, kFetchThreads) << "of " << kHeight - 1 << " block requests";
  EXPECT_TRUE(pulled) << pulled.error().message;
  EXPECT_TRUE(chains.in_step());
  EXPECT_EQ(budget->in_use(), 0u);
}

// A peer that takes long to answer holds no other pull back, whether it is
// slow to give its height or to answer a pull's first block request: the
// height query reserves what a height reply may take, and the first block
// request what a block reply ordinarily takes, not the whole budget, so
// another pull's block requests go on while it waits. The pulling peer holds
// one block until the slow peer has been asked (for at most 8 s); the slow
// peer then holds its answer until the pull has made kMeanwhile more block
// requests (for at most 8 s, within the client's timeout). Before, either
// request reserved the whole budget, and the pull made none meanwhile.
TEST(FetchBudget, ASlowHeightOrFirstBlockReplyHoldsNoOtherPullBack) {
  constexpr std::uint64_t kHeight = 250;
  constexpr std::uint64_t kGate = 50;
  constexpr std::uint64_t kMeanwhile = 20;
  struct Case {
    const char* name;
    bool holds_first_block;  // else its height, then it is behind
  };
  const Case cases[] = {
      {"a peer slow to give its height", false},
      {"a peer slow to answer the first block request", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwoChains chains(kHeight);
    orvo_test::TempFolder other_dir;
    const auto other_chain = orvo_node_test::chain_on_same_genesis(other_dir.path(), chains.source);

    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t block_requests = 0;
    std::optional<std::uint64_t> asked_at;   // the pull's block requests when the slow peer was asked
    std::optional<std::uint64_t> meanwhile;  // those made while it held its answer
    ScriptedPeer peer([&](const std::string& method, const Json& params) -> std::optional<Json> {
      if (method == "orvo_getBlockchainInfo") return chain_info(kHeight);
      const auto h = requested_height(params).value_or(0);
      if (h >= chains.blocks.size()) return std::nullopt;
      std::unique_lock lock(mutex);
      ++block_requests;
      changed.notify_all();
      if (h == kGate) changed.wait_for(lock, 8s, [&] { return asked_at.has_value(); });
      return block_result(chains.blocks[h]);
    });
    ScriptedPeer slow([&](const std::string& method, const Json& params) -> std::optional<Json> {
      const bool height = method == "orvo_getBlockchainInfo";
      const auto h = requested_height(params).value_or(0);
      std::unique_lock lock(mutex);
      // Block 0 is the genesis check's: the first block request is for block 1.
      if (!asked_at && (c.holds_first_block ? !height && h > 0 : height)) {
        asked_at = block_requests;
        changed.notify_all();
        changed.wait_for(lock, 8s, [&] { return block_requests >= *asked_at + kMeanwhile; });
        meanwhile = block_requests - *asked_at;
      }
      // Slow to give its height, it is behind: nothing to pull from it.
      if (height) return chain_info(c.holds_first_block ? kHeight : 0);
      if (h >= chains.blocks.size()) return std::nullopt;
      return block_result(chains.blocks[h]);
    });

    const auto budget = std::make_shared<FetchBudget>(kFetchBudgetBytes);
    const SyncHandles pulling = handles_with(chains, 32u << 20, budget);
    SyncHandles asking = pulling;
    asking.chain = other_chain;
    const orvo_test::Deadline deadline;

    orvo_node_test::LogCapture quiet;
    NodeResult<void> pulled;
    NodeResult<void> asked;
    std::thread pull([&] { pulled = sync_with_peer_list({peer.url()}, pulling, deadline.token()); });
    {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, 60s, [&] { return block_requests >= kGate - 1; });
    }
    std::thread ask([&] { asked = sync_with_peer_list({slow.url()}, asking, deadline.token()); });
    ask.join();
    pull.join();
    (void)quiet.take();

    std::lock_guard lock(mutex);
    ASSERT_TRUE(meanwhile) << "the slow peer was never asked";
    RecordProperty(std::string("block requests while ") + c.name + " held its answer", std::to_string(*meanwhile));
    EXPECT_GE(*meanwhile, kMeanwhile);
    EXPECT_TRUE(asked) << asked.error().message;
    EXPECT_TRUE(pulled) << pulled.error().message;
    EXPECT_TRUE(chains.in_step());
    if (c.holds_first_block) {
      EXPECT_EQ(other_chain->lock()->blocks(), chains.source->lock()->blocks());
    }
    EXPECT_EQ(budget->in_use(), 0u);
  }
}

// A sync's first requests reserve what their replies may take, with the
// client's allowance, while they run: a peer's height a height reply's room,
// its genesis block (the check of a sync onto a chain of only its genesis
// block) a genesis reply's, the first block request what a block reply
// ordinarily takes. A height or first block reply that outgrows its room is
// asked for again alone, with the whole budget, and the sync goes on; the
// reply asked for again counts in the budget's taken mark, and everything is
// given back. The peer reads the budget in use as it answers.
TEST(FetchBudget, ASyncsFirstRequestsReserveWhatTheirRepliesMayTake) {
  TwoChains chains(3);
  const std::size_t height_room = kHeightReplyBytes + kFetchRequestOverheadBytes;
  const std::size_t first_block_room = kFirstBlockReplyBytes + kFetchRequestOverheadBytes;
  struct Case {
    const char* name;
    std::size_t height_padding;  // beside the height
    std::size_t block_padding;   // beside block 1, the first one asked for
    std::vector<std::size_t> at_height_queries;
    std::vector<std::size_t> at_first_block_requests;
  };
  const Case cases[] = {
      {"replies of the peer's server", 0, 0, {height_room}, {first_block_room}},
      {"a height reply padded past its room", 2 * kHeightReplyBytes, 0, {height_room, kFetchBudgetBytes},
       {first_block_room}},
      // Its text alone outgrows the room.
      {"a first block reply padded past its room", 0, kFirstBlockReplyBytes, {height_room},
       {first_block_room, kFetchBudgetBytes}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvo_test::TempFolder fresh_dir;
    const auto budget = std::make_shared<FetchBudget>(kFetchBudgetBytes);
    SyncHandles handles = handles_with(chains, 32u << 20, budget);
    handles.chain = orvo_node_test::chain_on_same_genesis(fresh_dir.path(), chains.source);
    std::mutex mutex;
    std::vector<std::size_t> at_height_queries;
    std::optional<std::size_t> at_genesis_check;
    std::vector<std::size_t> at_first_block_requests;
    ScriptedPeer peer([&](const std::string& method, const Json& params) -> std::optional<Json> {
      std::lock_guard lock(mutex);
      if (method == "orvo_getBlockchainInfo") {
        at_height_queries.push_back(budget->in_use());
        Json info = chain_info(3);
        if (c.height_padding > 0) info["padding"] = std::string(c.height_padding, 'p');
        return info;
      }
      const auto h = requested_height(params).value_or(0);
      if (h == 0 && !at_genesis_check) at_genesis_check = budget->in_use();
      if (h >= chains.blocks.size()) return std::nullopt;
      Json reply = block_result(chains.blocks[h]);
      if (h == 1) {
        at_first_block_requests.push_back(budget->in_use());
        if (c.block_padding > 0) reply["padding"] = std::string(c.block_padding, 'p');
      }
      return reply;
    });
    {
      // A reply asked for again and again would never end the sync.
      const orvo_test::Deadline deadline;
      orvo_node_test::LogCapture quiet;
      const auto synced = sync_with_peer_list({peer.url()}, handles, deadline.token());
      ASSERT_FALSE(deadline.passed()) << "the sync did not end within the deadline";
      ASSERT_TRUE(synced) << synced.error().message;
    }
    EXPECT_EQ(handles.chain->lock()->blocks(), chains.source->lock()->blocks());
    std::lock_guard lock(mutex);
    EXPECT_EQ(at_height_queries, c.at_height_queries);
    EXPECT_EQ(at_genesis_check, genesis_fetch::kGenesisReplyBytes + kFetchRequestOverheadBytes);
    EXPECT_EQ(at_first_block_requests, c.at_first_block_requests);
    // The padded reply, asked for again, at its peak: its text and its document.
    EXPECT_GE(budget->taken_high_water(), 2 * c.block_padding);
    EXPECT_LE(budget->high_water(), kFetchBudgetBytes);
    EXPECT_EQ(budget->in_use(), 0u);
  }
}

// Each block request counts an allowance for the HTTP client's own buffers
// (libcurl's receive buffer, the response's headers, the transfer's handles)
// beside the most its reply may have, so the budget bounds what the requests
// take and not only their replies: when a block request arrives at the peer,
// the budget in use holds at least one allowance for each block request there.
// The replies here, and the client's cap, are far smaller than the allowance.
TEST(FetchBudget, EveryBlockRequestAtThePeerCountsItsAllowance) {
  constexpr std::uint64_t kHeight = 40;
  constexpr std::size_t kCap = 16u << 10;
  TwoChains chains(kHeight);
  const auto budget = std::make_shared<FetchBudget>(kFetchBudgetBytes);

  std::mutex mutex;
  std::size_t at_peer = 0;  // block requests being answered
  std::uint64_t block_requests = 0;
  std::vector<std::string> short_of_allowances;
  ScriptedPeer peer([&](const std::string& method, const Json& params) -> std::optional<Json> {
    if (method == "orvo_getBlockchainInfo") return chain_info(kHeight);
    const auto h = requested_height(params).value_or(0);
    if (h >= chains.blocks.size()) return std::nullopt;
    {
      // A request counted here has not been answered yet, so its client still
      // counts what it reserved.
      std::lock_guard lock(mutex);
      ++at_peer;
      ++block_requests;
      const std::size_t in_use = budget->in_use();
      if (in_use < at_peer * kFetchRequestOverheadBytes) {
        short_of_allowances.push_back("block " + std::to_string(h) + ": " + std::to_string(in_use) +
                                      " bytes in use for " + std::to_string(at_peer) + " requests");
      }
    }
    Json reply = block_result(chains.blocks[h]);
    std::lock_guard lock(mutex);
    --at_peer;
    return reply;
  });

  {
    orvo_node_test::LogCapture quiet;
    const auto pulled = sync_with_peer_list({peer.url()}, handles_with(chains, kCap, budget));
    ASSERT_TRUE(pulled) << pulled.error().message;
  }
  EXPECT_TRUE(chains.in_step());
  std::lock_guard lock(mutex);
  EXPECT_GE(block_requests, kHeight - 1);
  EXPECT_TRUE(short_of_allowances.empty()) << short_of_allowances.front();
}

}  // namespace
}  // namespace orvochain_fullnode_wallet::pull_sync
