#include "node/pull_sync.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "core/block_memory.hpp"
#include "core/json.hpp"
#include "core/json_form.hpp"
#include "node/block_summary.hpp"
#include "node/detail/fetch_ahead.hpp"
#include "node/genesis_fetch.hpp"
#include "node/rpc_client.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"

namespace orvochain_fullnode_wallet::pull_sync {
namespace {

using orvochain_core::Block;
using orvochain_core::Json;
using orvo_platform::log_text;

constexpr std::string_view kTarget = "orvochain_fullnode_wallet::blockchain_node";

std::uint64_t local_height(const orvochain_core::SharedBlockchain& chain) { return chain->lock()->height(); }

// The most memory one reply may take while it is read: its text within the
// client's cap, and with the document read from it the whole budget less the
// client's own buffers, so that a reply of unknown size still fits the budget
// alone (a text of 30 MiB may become a document of 32); the cap when the
// budget is smaller than that, and the reply then goes alone.
std::size_t most_reply_memory(const SyncHandles& handles) {
  const std::size_t capacity = handles.fetch_budget->capacity();
  const std::size_t whole = capacity > kFetchRequestOverheadBytes ? capacity - kFetchRequestOverheadBytes : 0;
  return std::max(handles.client.options().max_body_bytes, whole);
}

// Makes one request of a sync outside a fetch ahead (a peer's height, its
// genesis block) with room for its reply reserved: `size`'s limit and the
// client's buffers. The reply is held to that limit (cut past it), and what
// it took is counted as the room is given back. Fails with "Sync stopped"
// when the sync is stopped while it waits for room.
template <class Request>
auto within_budget(FetchBudget& budget, rpc_client::ReplySize& size, std::stop_token stop, Request&& request)
    -> decltype(request(&size)) {
  const orvo_platform::JoinedStop either(std::move(stop));
  const std::size_t room =
      size.limit > SIZE_MAX - kFetchRequestOverheadBytes ? SIZE_MAX : size.limit + kFetchRequestOverheadBytes;
  auto reserved = budget.wait_for_room(room, either.token());
  if (!reserved) return node_error("Sync stopped");
  auto result = request(&size);
  reserved->took(size.peak);
  return result;
}

// A peer's height, with room for a height reply reserved; a reply that
// outgrows it is asked for again alone, with room for the most any reply may
// take (as a cut block reply is).
NodeResult<std::uint64_t> query_remote_height(const SyncHandles& handles, std::string_view endpoint,
                                              std::stop_token stop) {
  const auto ask = [&](std::size_t limit) {
    rpc_client::ReplySize size{.limit = limit};
    auto info = within_budget(*handles.fetch_budget, size, stop, [&](rpc_client::ReplySize* reply) {
      return rpc_client::rpc_call<rpc_client::RemoteBlockchainInfo>(handles.client, endpoint, "orvo_getBlockchainInfo",
                                                                     Json::array(),
                                                                     rpc_client::read_remote_blockchain_info, reply);
    });
    return std::pair(std::move(info), size.cut);
  };
  auto [info, cut] = ask(kHeightReplyBytes);
  if (!info && cut) info = ask(most_reply_memory(handles)).first;
  if (!info) return std::unexpected(info.error());
  return info->height;
}

using detail::Fetched;
using detail::LogLine;
using orvochain_core::CheckedBlock;
using orvochain_core::note;

void write_lines(std::span<const LogLine> lines) { orvochain_core::write_lines(kTarget, lines); }

// Rebuilds a block from the flat summary keys of a peer's reply. The block
// carries the received hash and no transactions; acceptance decides whether it
// is any good (with full checks it normally is not, and the peer is left).
std::optional<Block> rebuild_from_summary(const Json& result, std::uint64_t h, std::vector<LogLine>& lines) {
  using orvo_log::Level;
  using block_summary::SummaryFault;
  auto block = block_summary::rebuild_block_from_summary(result, block_summary::SummaryAlgorithm::by_height);
  if (!block) {
    const auto& e = block.error();
    switch (e.fault) {
      case SummaryFault::missing_height:
        note(lines, Level::warn, "⚠️ Missing height in response for block {}", h);
        break;
      case SummaryFault::missing_hash:
        note(lines, Level::warn, "⚠️ Missing hash in response for block {}", h);
        break;
      case SummaryFault::missing_previous_hash:
        note(lines, Level::warn, "⚠️ Missing previous_hash in response for block {}", h);
        break;
      case SummaryFault::missing_miner:
        note(lines, Level::warn, "⚠️ Missing miner in response for block {}", h);
        break;
      case SummaryFault::invalid_miner:
        note(lines, Level::warn, "⚠️ Invalid miner address for block {}: {}", h, log_text(e.detail));
        break;
      case SummaryFault::missing_timestamp:
        note(lines, Level::warn, "⚠️ Missing timestamp in response for block {}", h);
        break;
      case SummaryFault::invalid_timestamp:
        note(lines, Level::warn, "⚠️ Invalid timestamp for block {}: {}", h, log_text(e.detail));
        break;
    }
    return std::nullopt;
  }
  if (auto it = result.find("transactions"); it != result.end() && it->is_number_integer()) {
    auto n = orvochain_core::json_unsigned(*it);
    if (n && *n > 0) {
      note(lines, Level::warn, "⚠️ Block {} has {} transactions, but we can't sync them from summary format", h,
           orvochain_core::to_decimal(*n));
    }
  }
  return std::move(*block);
}

// The block of a reply to orvo_getBlockByNumber, or nullopt with its warning.
std::optional<Block> block_from_reply(const Json& result, std::string_view endpoint, std::uint64_t h,
                                      std::vector<LogLine>& lines) {
  using orvo_log::Level;
  if (!result.is_object() || result.empty()) {
    note(lines, Level::warn, "⚠️ Peer {} returned invalid data for height {}", endpoint, h);
    return std::nullopt;
  }
  const Json* candidate = nullptr;
  if (auto it = result.find("block"); it != result.end()) {
    if (it->is_null()) {
      note(lines, Level::warn, "⚠️ Peer {} returned null block payload for height {}", endpoint, h);
      return std::nullopt;
    }
    candidate = &*it;
  } else if (result.contains("height")) {
    note(lines, Level::warn, "⚠️ RPC returned summary format for block {}, reconstructing...", h);
    candidate = &result;
  } else {
    note(lines, Level::warn, "⚠️ Peer {} returned invalid data for height {}", endpoint, h);
    return std::nullopt;
  }
  auto block = orvochain_core::block_from_json(*candidate);
  if (block) return std::move(*block);
  note(lines, Level::info, "📦 Reconstructing block {} from summary data... (parse error: {})", h,
       log_text(block.error()));
  return rebuild_from_summary(result, h, lines);
}

// Genesis check before pulling onto a chain that holds only its genesis block:
// false when the peer's genesis differs from ours.
bool genesis_matches(const SyncHandles& handles, std::string_view endpoint, std::uint64_t remote_height,
                     std::stop_token stop) {
  orvo_log::info(kTarget, "🔄 Starting sync from genesis (block 0) to network height {}", remote_height);
  // Block 0 itself: another sync may have added blocks since the height was read.
  const std::string local_hash = handles.chain->lock()->blocks().front().header.hash;
  auto remote = fetch_genesis_within_budget(handles.client, endpoint, *handles.fetch_budget, stop);
  if (!remote) {
    orvo_log::warn(kTarget, "⚠️ Could not fetch network genesis to verify: {} - continuing with sync anyway",
                   remote.error().message);
    return true;
  }
  const std::string& remote_hash = remote->block().header.hash;
  if (remote_hash == local_hash) {
    orvo_log::info(kTarget, "✅ Genesis blocks match (hash: {}), proceeding with sync", local_hash);
    return true;
  }
  orvo_log::error(kTarget, "❌ Genesis block mismatch!");
  orvo_log::error(kTarget, "   Local genesis hash: {}", local_hash);
  orvo_log::error(kTarget, "   Network genesis hash: {}", log_text(remote_hash));
  orvo_log::error(kTarget, "💡 Please delete your blockchain database and restart to sync from network genesis");
  return false;
}

// Fetches the block at `h`, its reply taking at most `limit` bytes of memory
// while it is read: nullopt with its warning lines when the reply cannot be
// used, a failure when the request failed (cut, when the reply would have
// taken more than the limit). Its `bytes` are what the outcome takes.
Fetched fetch_block(const orvo_platform::HttpClient& client, std::string_view endpoint, std::uint64_t h,
                    std::size_t limit) {
  Fetched fetched;
  rpc_client::ReplySize size{.limit = limit};
  auto result = rpc_client::rpc_call_value(client, endpoint, "orvo_getBlockByNumber", Json::array({h}), &size);
  fetched.peak = size.peak;
  if (!result) {
    fetched.cut = size.cut;
    fetched.block = std::unexpected(result.error());
  } else {
    fetched.block = block_from_reply(*result, endpoint, h, fetched.lines);
    // The block is built while the document is still there.
    if (*fetched.block) {
      fetched.peak = std::max(fetched.peak, size.document + orvochain_core::block_memory_bytes(**fetched.block));
    }
  }
  fetched.bytes = detail::outcome_bytes(fetched);
  return fetched;
}

// What adding fetched blocks did: the first `added` went in (or were there
// already); when `refused`, the one after them did not.
struct Added {
  std::size_t added = 0;
  bool refused = false;
};

const orvochain_core::Block& block_of(const Fetched& fetched) { return **fetched.block; }

// The checks of a run's blocks on their own (signatures, the header hash:
// memory-hard from height 100,000), made without the chain store's lock and
// no further than the first refused block (orvochain_core::check_run): a
// block that does not follow the one before it in the run is not hashed, and
// the blocks after a refused one are not checked at all (the pull from this
// peer ends there). The blocks move out of `run`. Memory that runs out here
// fails the pull from this peer, nothing else.
NodeResult<std::vector<CheckedBlock>> check_run(std::span<Fetched> run) {
  try {
    std::vector<Block> blocks;
    blocks.reserve(run.size());
    for (auto& fetched : run) blocks.push_back(std::move(**fetched.block));
    return orvochain_core::check_run(std::move(blocks));
  } catch (const std::bad_alloc&) {
    return node_error("Out of memory while checking blocks");
  } catch (const std::exception& e) {
    return node_error(fmt::format("Failed to check blocks: {}", e.what()));
  }
}

// Adds the usable fetched blocks for heights first, first + 1, ... as one run,
// under one hold of the chain store's lock, after the checks of each block on
// its own have run without it (check_run). Each block's lines come out
// together once the run is written: those of its fetch, its checks, "💾
// Persisted" and "✅ Added"; a refused block's are followed by its error
// lines, and the blocks after it log nothing. Fails only when the checks
// could not be made.
NodeResult<Added> add_fetched(const orvochain_core::SharedBlockchain& chain, std::span<Fetched> run,
                              std::uint64_t first) {
  auto checks = check_run(run);
  if (!checks) return std::unexpected(checks.error());
  std::vector<CheckedBlock>& checked = *checks;
  // The blocks after a refused one were not checked and are not handed over.
  run = run.first(checked.size());
  // No header hash from here on: the lock's guard marks this thread.
  auto guard = chain->lock();
  // Another sync (or the miner) may have placed these very blocks meanwhile:
  // having them already is not a failure of this peer.
  // A block that was refused, or not checked, on its way is never taken for one of them.
  std::size_t present = 0;
  while (present < run.size() && !checked[present].refused() && guard->height() >= first + present &&
         guard->blocks()[first + present].header.hash == checked[present].block().header.hash) {
    write_lines(run[present].lines);
    ++present;
  }
  const auto rest = run.subspan(present);
  const std::uint64_t start = first + present;
  if (rest.empty()) return Added{present, false};

  const std::uint64_t local = guard->height();
  std::vector<LogLine> genesis_lines;
  if (local == 0 && start == 1) {
    const auto& genesis = guard->latest_block().header;
    const auto& previous_hash = checked[present].block().header.previous_hash;
    if (previous_hash != genesis.hash) {
      using orvo_log::Level;
      note(genesis_lines, Level::error, "❌ Genesis block mismatch detected!");
      note(genesis_lines, Level::error, "   Network block 1 previous_hash: {}", log_text(previous_hash));
      note(genesis_lines, Level::error, "   Local genesis hash: {}", genesis.hash);
      note(genesis_lines, Level::warn, "⚠️ Genesis mismatch - sync may fail. Consider resetting the database.");
    }
  }
  // What the error lines name, kept before the blocks are handed over.
  struct Sent {
    std::uint64_t height;
    std::string previous_hash;
  };
  std::vector<Sent> sent;
  sent.reserve(rest.size());
  std::vector<CheckedBlock> blocks;
  blocks.reserve(rest.size());
  for (std::size_t i = present; i < checked.size(); ++i) {
    sent.push_back({checked[i].block().header.height, checked[i].block().header.previous_hash});
    blocks.push_back(std::move(checked[i]));
  }

  orvochain_core::Blockchain::RunLog run_log{
      .before_block =
          [&](std::size_t i) {
            write_lines(rest[i].lines);
            if (i == 0) write_lines(genesis_lines);
          },
      .after_block =
          [&](std::size_t i) {
            const std::uint64_t h = start + i;
            // The chain's height right after this block went in.
            const std::uint64_t now_height = local + i + 1;
            if (now_height % 1000 == 0 || now_height == h) {
              orvo_log::info(kTarget, "✅ Added block {} (local height now: {})", h, now_height);
            }
          },
  };
  const auto result = guard->add_blocks(std::move(blocks), run_log);
  if (result.status) return Added{present + result.accepted, false};

  const std::uint64_t h = start + result.accepted;
  const std::uint64_t before = local + result.accepted;
  orvo_log::error(kTarget, "❌ Failed to add block {} to blockchain: {}", h,
                  log_text(result.status.error().message()));
  orvo_log::error(kTarget, "   Current local height: {}", before);
  orvo_log::error(kTarget, "   Block height: {}", sent[result.accepted].height);
  orvo_log::error(kTarget, "   Block previous_hash: {}", log_text(sent[result.accepted].previous_hash));
  if (before > 0) orvo_log::error(kTarget, "   Latest block hash: {}", guard->latest_block().header.hash);
  return Added{present + result.accepted, true};
}

// Adds fetched blocks (all usable), the first at height `first`, as runs of
// bounded work, so that the chain store's lock is never held long while other
// callers wait for it; stops at the first refused block. Fails when a run's
// checks could not be made (the blocks of the runs before it stay added).
NodeResult<Added> add_in_runs(const orvochain_core::SharedBlockchain& chain, std::span<Fetched> fetched,
                              std::uint64_t first) {
  Added total;
  for (std::size_t next = 0; next < fetched.size();) {
    const std::size_t begin = next;
    std::size_t transactions = 0;
    do {
      transactions += block_of(fetched[next]).transactions.size();
      ++next;
    } while (next < fetched.size() && next - begin < kBatchSize &&
             transactions + block_of(fetched[next]).transactions.size() <= kRunTransactions);
    const auto added = add_fetched(chain, fetched.subspan(begin, next - begin), first + total.added);
    if (!added) return std::unexpected(added.error());
    const Added& result = *added;
    total.added += result.added;
    if (result.refused) {
      total.refused = true;
      break;
    }
  }
  return total;
}

}  // namespace

NodeResult<orvochain_core::GenesisCandidate> fetch_genesis_within_budget(const orvo_platform::HttpClient& client,
                                                                          std::string_view endpoint,
                                                                          FetchBudget& budget, std::stop_token stop) {
  rpc_client::ReplySize size{.limit = genesis_fetch::kGenesisReplyBytes};
  return within_budget(budget, size, std::move(stop), [&](rpc_client::ReplySize* reply) {
    return genesis_fetch::fetch_genesis_candidate(client, endpoint, reply);
  });
}

NodeResult<bool> pull_from_peer(std::string_view endpoint, std::uint64_t remote, const SyncHandles& handles,
                                std::stop_token stop) {
  const std::uint64_t local = local_height(handles.chain);
  orvo_log::info(kTarget, "🔍 Sync check: local_height={}, remote_height={}", local, remote);
  if (remote <= local) {
    orvo_log::info(kTarget, "📈 Local blockchain is up-to-date (local: {}, network: {})", local, remote);
    return true;
  }
  if (local == 0 && !genesis_matches(handles, endpoint, remote, stop)) return false;

  const std::uint64_t missing = remote - local;
  orvo_log::info(kTarget, "📥 Syncing {} missing blocks from {}", missing, endpoint);
  // Later blocks are fetched while earlier ones are accepted; the blocks that
  // are there when the acceptor comes back go in as one run (one synced write).
  // Each request reserves its reply's room in the node's budget (for its text
  // and document, then its block) and takes no more.
  detail::FetchAhead ahead(
      [&](std::uint64_t h, std::size_t limit) { return fetch_block(handles.client, endpoint, h, limit); },
      local + 1, remote,
      {.threads = kFetchThreads,
       .window = kFetchWindow,
       .reply_cap = most_reply_memory(handles),
       .first_reply = kFirstBlockReplyBytes,
       .request_overhead = kFetchRequestOverheadBytes},
      handles.fetch_budget, stop);
  std::uint64_t added = 0;
  std::uint64_t current = local;
  while (current < remote) {
    const std::uint64_t end = std::min(current + kBatchSize, remote);
    orvo_log::info(kTarget, "📦 Syncing batch: {} to {} ({} blocks)", current + 1, end, end - current);
    bool stopped_early = false;
    for (std::uint64_t h = current + 1; h <= end && !stopped_early;) {
      if (stop.stop_requested()) return node_error("Sync stopped");
      auto taken = ahead.take(end);
      if (!taken) return std::unexpected(taken.error());
      std::vector<Fetched>& fetched = *taken;
      std::size_t usable = 0;
      while (usable < fetched.size() && fetched[usable].usable()) ++usable;
      // A failure here (memory for the checks) ends the pull from this peer,
      // as a failed request does; the blocks added before it stay.
      const auto added_runs = add_in_runs(handles.chain, std::span(fetched).first(usable), h);
      if (!added_runs) return std::unexpected(added_runs.error());
      const Added& result = *added_runs;
      for (std::size_t i = 0; i < result.added; ++i) {
        ++added;
        if (added % kProgressInterval == 0) {
          orvo_log::info(kTarget, "📊 Sync progress: {}/{} blocks synced ({}%)", added, missing,
                         static_cast<std::uint64_t>(static_cast<unsigned __int128>(added) * 100 / missing));
        }
      }
      h += result.added;
      if (result.refused) {
        orvo_log::warn(kTarget, "⚠️ Failed to sync block {} - stopping batch", h);
        stopped_early = true;
        break;
      }
      if (usable < fetched.size()) {
        const auto& outcome = fetched[usable].block;
        write_lines(fetched[usable].lines);
        if (!outcome) {
          orvo_log::warn(kTarget, "⚠️ Error syncing block {}: {} - stopping batch", h, outcome.error().message);
        } else {
          orvo_log::warn(kTarget, "⚠️ Failed to sync block {} - stopping batch", h);
        }
        stopped_early = true;
      }
    }
    if (stopped_early) {
      orvo_log::warn(kTarget, "⚠️ Batch sync failed, stopping sync from this peer");
      return false;
    }
    current = end;
  }
  orvo_log::info(kTarget, "✅ Successfully synced {} blocks from {}", added, endpoint);
  return true;
}

NodeResult<bool> sync_with_peer_endpoint(std::string_view endpoint, const SyncHandles& handles,
                                         std::stop_token stop) {
  orvo_log::info(kTarget, "🌐 Attempting sync with {}", endpoint);
  auto remote = query_remote_height(handles, endpoint, stop);
  if (!remote) return std::unexpected(remote.error());
  handles.network_height->store(*remote);
  return pull_from_peer(endpoint, *remote, handles, stop);
}

NodeResult<void> sync_with_peer_list(std::vector<std::string> peers, const SyncHandles& handles,
                                     std::stop_token stop) {
  if (peers.empty()) return node_error("No peers available for synchronization");

  struct Ahead {
    std::string endpoint;
    std::uint64_t height;
  };
  std::vector<Ahead> ahead;
  bool any_synced = false;
  std::optional<std::uint64_t> claimed;   // highest height any peer reported this round
  std::optional<std::uint64_t> credited;  // highest height of a peer that answered and delivered

  for (auto& endpoint : peers) {
    if (stop.stop_requested()) return node_error("Sync stopped");
    orvo_log::info(kTarget, "🌐 Attempting sync with {}", endpoint);
    auto remote = query_remote_height(handles, endpoint, stop);
    if (!remote) {
      orvo_log::warn(kTarget, "⚠️ Failed to sync with {}: {}", endpoint, remote.error().message);
      continue;
    }
    claimed = std::max(claimed.value_or(0), *remote);
    const std::uint64_t local = local_height(handles.chain);
    if (*remote <= local) {
      orvo_log::info(kTarget, "🔍 Sync check: local_height={}, remote_height={}", local, *remote);
      orvo_log::info(kTarget, "📈 Local blockchain is up-to-date (local: {}, network: {})", local, *remote);
      orvo_log::info(kTarget, "✅ Synced with {}", endpoint);
      credited = std::max(credited.value_or(0), *remote);
      any_synced = true;
      continue;
    }
    ahead.push_back({std::move(endpoint), *remote});
  }
  if (claimed) handles.network_height->store(*claimed);

  // The highest first: one honest peer at the top brings the chain up in one go,
  // and the others then find it up to date.
  std::stable_sort(ahead.begin(), ahead.end(), [](const Ahead& a, const Ahead& b) { return a.height > b.height; });
  for (const auto& peer : ahead) {
    if (stop.stop_requested()) return node_error("Sync stopped");
    auto r = pull_from_peer(peer.endpoint, peer.height, handles, stop);
    if (!r) {
      orvo_log::warn(kTarget, "⚠️ Failed to sync with {}: {}", peer.endpoint, r.error().message);
      continue;
    }
    if (!*r) {
      orvo_log::warn(kTarget, "⚠️ Peer {} did not return full block data", peer.endpoint);
      continue;
    }
    orvo_log::info(kTarget, "✅ Synced with {}", peer.endpoint);
    credited = std::max(credited.value_or(0), peer.height);
    any_synced = true;
  }

  // A height that a peer claimed but could not back with blocks does not count
  // once some peer has delivered; otherwise one lying peer would hold the node
  // "behind" (and stop mining) for good.
  if (credited) {
    handles.network_height->store(*credited);
  }
  if (!any_synced) return node_error("Failed to sync with any discovered peer");
  return {};
}

}  // namespace orvochain_fullnode_wallet::pull_sync
