// Pull-sync: brings the local chain store up to the peers' height by asking
// their JSON-RPC interface for one block at a time, in height order, and handing
// each to Blockchain::add_block. Nothing is pushed; the node learns new blocks
// only by pulling. Log target "orvochain_fullnode_wallet::blockchain_node".
//
// A peer that is not ahead does not end a sync: every listed peer is asked for
// its height, and the peers that are ahead are pulled from, the highest first;
// a peer whose block cannot be fetched or is refused is left and the next one
// goes on from the height reached. Blocks are accepted only through the chain
// store's full checks, so a peer that lies or forges never changes the chain.
//
// Blocks are requested one per request, in height order, by a few threads that
// run ahead of the acceptor; the blocks that have arrived when the acceptor
// comes back are checked on their own (signatures, the header hash:
// CheckedBlock) and then added as one run (Blockchain::add_blocks: one synced
// write), never past the first one that could not be fetched or was refused.
// The replies in flight and the blocks held stay under the node's budget,
// shared by all its pulls, counted by the memory they take: a reply never
// takes more than its request reserved.
//
// Threads: the operations use only clones of the node's shared handles, never
// the node's own lock. The chain store's lock is taken for the height read and
// around each run's addition (the checks that depend on the chain, the state
// changes, the write), never while a request is in flight or a header hash
// is computed. Several syncs may run at once; their additions are serialised
// by the chain store's lock, and each run checks its link to the chain as it
// is when the lock is taken.
//
// A run is checked no further than its first refused block, and a block that
// does not follow the one before it in its run (previous hash, height) costs
// no header hash. Memory that runs out for the checks ends the pull from that
// peer as a failed request does, and the next peer goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/chain.hpp"
#include "core/genesis_check.hpp"
#include "node/error.hpp"
#include "node/fetch_budget.hpp"
#include "platform/http_client.hpp"

namespace orvochain_fullnode_wallet::pull_sync {

// Blocks per batch (the last may be shorter); a batch groups the log lines
// and the stop rule.
inline constexpr std::uint64_t kBatchSize = 100;
inline constexpr std::uint64_t kProgressInterval = 100;
// Requests in flight at once while blocks are accepted, and how far past the
// next block to accept they may reach: enough to keep the acceptor busy on
// loopback, few enough not to crowd a peer or fill memory with large blocks.
inline constexpr std::size_t kFetchThreads = 8;
inline constexpr std::size_t kFetchWindow = 128;
// Memory that the node's pulls may take at once for block replies in flight
// and blocks fetched but not yet accepted (FetchBudget says what is counted):
// a peer that claims a great height and serves replies of the client's 32 MiB
// cap, or replies that grow once read, cannot make the node hold more than this.
inline constexpr std::size_t kFetchBudgetBytes = 64u << 20;
// Counted for each block request in flight beside its reply: libcurl's receive
// buffer (16 KiB), the response's headers and the transfer's handles, with room to spare.
inline constexpr std::size_t kFetchRequestOverheadBytes = 64u << 10;
// The room reserved for a peer's height reply (its text with its JSON
// document): the reply of this system's server is about a hundred bytes of
// text and under a KiB once read. A reply that outgrows it is asked for again
// alone, with the most any reply may take, so that only such a peer holds
// the other pulls back while it answers.
inline constexpr std::size_t kHeightReplyBytes = 4u << 10;
// The room reserved for a pull's first block request, whose reply's size is
// not known yet: what a block reply of this system's server ordinarily takes
// (its text with its JSON document). An empty block's reply is about a KiB of
// text and 6 KiB once read, one with a few transfers 23 KiB; a block that
// fills the miner's 1,000,000 bytes with transfers (about 2,700) is 1.6 MB of
// text and 14.2 MiB once read, and this is that with an eighth to spare, as
// the later requests' estimates have. A reply that outgrows it (a block
// whose transactions carry large data: 1 MB of data is 4 MB of text and
// about 36 MiB once read) is asked for again alone, with the most any reply
// may take, so that only such a peer holds the other pulls back while it
// answers.
inline constexpr std::size_t kFirstBlockReplyBytes = 16u << 20;
// A run added under one hold of the chain store's lock carries at most this
// many transactions (a larger block goes alone), so other callers never wait
// long for the lock.
inline constexpr std::size_t kRunTransactions = 2'000;

using NetworkHeight = std::shared_ptr<std::atomic<std::uint64_t>>;

// Clones of the node's shared handles that a sync works with.
struct SyncHandles {
  orvo_platform::HttpClient client;  // the node's client (10-second request timeout)
  orvochain_core::SharedBlockchain chain;
  NetworkHeight network_height;  // highest height learned in the last sync round
  // The node's budget for block replies, shared by every pull it makes (a
  // sync given handles of its own without the node's has a budget of its own).
  SharedFetchBudget fetch_budget = std::make_shared<FetchBudget>(kFetchBudgetBytes);
};

// Syncs with the listed peers (see the header comment). Fails with "No peers
// available for synchronization" for an empty list and with "Failed to sync with
// any discovered peer" when no peer answered or every peer ahead failed.
// Afterwards the network height holds the highest height of a peer that answered
// and, when it was ahead, delivered its blocks; when none did, the highest height
// claimed. A stop request ends the sync between two requests.
[[nodiscard]] NodeResult<void> sync_with_peer_list(std::vector<std::string> peers, const SyncHandles& handles,
                                                   std::stop_token stop = {});

// One peer: asks its height, stores it into the network height, and pulls up to
// it. True when the local chain is (now) at least as high as the peer; false
// when the genesis blocks differ or a block was not fetched or not added (blocks
// added before stay). Fails only when the peer's height was not obtained.
[[nodiscard]] NodeResult<bool> sync_with_peer_endpoint(std::string_view endpoint, const SyncHandles& handles,
                                                       std::stop_token stop = {});

// Pulls heights local+1 .. remote_height from one peer whose height is known.
[[nodiscard]] NodeResult<bool> pull_from_peer(std::string_view endpoint, std::uint64_t remote_height,
                                              const SyncHandles& handles, std::stop_token stop = {});

// A peer's genesis block (genesis_fetch::fetch_genesis_candidate), read with
// room for what a genesis reply may take reserved in `budget` and counted
// there: the node's first start and each sync's genesis check read it so. A
// larger reply fails, as the fetch says; fails with "Sync stopped" when
// `stop` comes while it waits for room.
[[nodiscard]] NodeResult<orvochain_core::GenesisCandidate> fetch_genesis_within_budget(
    const orvo_platform::HttpClient& client, std::string_view endpoint, FetchBudget& budget,
    std::stop_token stop = {});

}  // namespace orvochain_fullnode_wallet::pull_sync
