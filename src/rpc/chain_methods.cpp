/*
 * Answers chain queries by reading the chain store under its lock. orvo_getBlockByNumber is the
 * costly one. It looks in the shared reply cache first. On a miss it builds the block and its
 * summary as JSON, serialises them once after releasing the lock, stores the text, and returns it
 * without a copy. The other methods read counts, balances or the newest blocks directly.
 */
#include "rpc/chain_methods.hpp"

#include <cstdint>
#include <limits>

#include "core/json_form.hpp"
#include "rpc/block_reply_cache.hpp"

namespace orvochain_fullnode_wallet::rpc {
namespace {

// chain_getBlocks lists at most this many of the newest blocks.
constexpr std::uint64_t kRecentBlockCount = 10;

// The summary a peer reads next to the full block: gas_used is a constant 0 and transactions is a
// count, not the list.
Json block_summary(const orvochain_core::Block& block) {
  const auto& h = block.header;
  Json summary = Json::object();
  summary["difficulty"] = h.difficulty;
  summary["gas_used"] = 0;
  summary["hash"] = h.hash;
  summary["height"] = h.height;
  summary["merkle_root"] = h.merkle_root;
  summary["miner"] = h.miner;
  summary["nonce"] = h.nonce;
  summary["previous_hash"] = h.previous_hash;
  summary["timestamp"] = h.timestamp.to_rfc3339_numeric_offset();
  summary["transactions"] = block.transactions.size();
  return summary;
}

Json block_list_entry(const orvochain_core::Block& block) {
  Json entry = Json::object();
  entry["hash"] = block.header.hash;
  entry["height"] = block.header.height;
  // The list entry gives Unix seconds, where the summary uses an RFC 3339 text.
  entry["timestamp"] = block.header.timestamp.unix_seconds();
  entry["transactions"] = block.transactions.size();
  return entry;
}

}  // namespace

Json get_blockchain_info(const RpcCall& call) {
  Json info = Json::object();
  auto chain = call.lock_chain();
  const std::uint64_t count = chain->block_count();
  info["difficulty"] = chain->difficulty();
  // The height is the index of the newest block: with 5 blocks it is 4.
  info["height"] = count - 1;
  info["total_blocks"] = count;
  return info;
}

MethodResult get_block_by_number(const RpcCall& call) {
  const Json* first = call.param(0);
  if (first == nullptr) return Json(nullptr);
  // Anything but an integer in the 64-bit range asks for the genesis block.
  const auto height = static_cast<std::uint64_t>(
      orvochain_core::json_unsigned(*first, std::numeric_limits<std::uint64_t>::max()).value_or(0));

  Json result = Json::object();
  std::string hash;
  {
    auto chain = call.lock_chain();
    const auto& blocks = chain->blocks();
    if (height >= blocks.size()) return Json(nullptr);
    const orvochain_core::Block& block = blocks[height];
    // A hit must match this block's hash and this store, so a text kept for a replaced block or
    // another store is not served.
    if (auto cached = block_reply_cache().find(call.chain, height, block.header.hash)) {
      return CompactResult{std::move(cached)};
    }
    // Writing out a block of many transactions takes long: not on an event loop.
    if (!call.may_wait) throw WouldBlock{};
    auto block_json = orvochain_core::block_to_json(block);
    // The JSON form refuses amounts of 2^64 and more; the peer gets the reason
    // instead of a block it could not read anyway.
    if (!block_json) return failure_value(block_json.error());
    result["block"] = std::move(*block_json);
    result["summary"] = block_summary(block);
    // The hash is copied out so the cache insertion below no longer needs the chain lock.
    hash = block.header.hash;
  }
  // Serialising runs after the lock is released, so other callers reach the chain meanwhile.
  auto text = std::make_shared<const std::string>(orvochain_core::dump_compact(result));
  block_reply_cache().insert(call.chain, height, std::move(hash), text);
  return CompactResult{std::move(text)};
}

Json get_chain_height(const RpcCall& call) {
  auto chain = call.lock_chain();
  return chain->block_count() - 1;
}

Json get_recent_blocks(const RpcCall& call) {
  Json list = Json::array();
  auto chain = call.lock_chain();
  const auto& blocks = chain->blocks();
  const std::uint64_t top = blocks.size() - 1;
  // Walks down from the top: with top 3 it lists heights 3, 2, 1, 0, and never more than ten.
  for (std::uint64_t offset = 0; offset < kRecentBlockCount && offset <= top; ++offset) {
    list.push_back(block_list_entry(blocks[top - offset]));
  }
  return list;
}

Json get_chain_balance(const RpcCall& call) {
  const std::string* address = call.string_param(0);
  if (address == nullptr) return nullptr;
  auto chain = call.lock_chain();
  // Amounts are exact JSON integers over the whole 128-bit range.
  return Json(chain->state().get_balance(*address));
}

void register_chain_methods(MethodTable& table) {
  table.add("orvo_getBlockchainInfo", get_blockchain_info, MethodKind::quick);
  table.add("orvo_getBlockByNumber", get_block_by_number, MethodKind::quick);
  table.add("chain_getHeight", get_chain_height, MethodKind::quick);
  table.add("chain_getBlocks", get_recent_blocks, MethodKind::quick);
  table.add("chain_getBalance", get_chain_balance, MethodKind::quick);
}

}  // namespace orvochain_fullnode_wallet::rpc
