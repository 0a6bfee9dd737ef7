#include "rpc/chain_methods.hpp"

#include <cstdint>
#include <limits>

#include "core/json_form.hpp"

namespace orvochain_fullnode_wallet::rpc {
namespace {

// chain_getBlocks lists at most this many of the newest blocks.
constexpr std::uint64_t kRecentBlockCount = 10;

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
  entry["timestamp"] = block.header.timestamp.unix_seconds();
  entry["transactions"] = block.transactions.size();
  return entry;
}

}  // namespace

Json get_blockchain_info(const RpcCall& call) {
  Json info = Json::object();
  auto chain = call.chain->lock();
  const std::uint64_t count = chain->block_count();
  info["difficulty"] = chain->difficulty();
  info["height"] = count - 1;
  info["total_blocks"] = count;
  return info;
}

Json get_block_by_number(const RpcCall& call) {
  const Json* first = call.param(0);
  if (first == nullptr) return nullptr;
  // Anything but an integer in the 64-bit range asks for the genesis block.
  const auto height = static_cast<std::uint64_t>(
      orvochain_core::json_unsigned(*first, std::numeric_limits<std::uint64_t>::max()).value_or(0));

  auto chain = call.chain->lock();
  const auto& blocks = chain->blocks();
  if (height >= blocks.size()) return nullptr;
  const orvochain_core::Block& block = blocks[height];
  auto block_json = orvochain_core::block_to_json(block);
  // The JSON form refuses amounts of 2^64 and more; the peer gets the reason
  // instead of a block it could not read anyway.
  if (!block_json) return failure_value(block_json.error());
  Json result = Json::object();
  result["block"] = std::move(*block_json);
  result["summary"] = block_summary(block);
  return result;
}

Json get_chain_height(const RpcCall& call) {
  auto chain = call.chain->lock();
  return chain->block_count() - 1;
}

Json get_recent_blocks(const RpcCall& call) {
  Json list = Json::array();
  auto chain = call.chain->lock();
  const auto& blocks = chain->blocks();
  const std::uint64_t top = blocks.size() - 1;
  for (std::uint64_t offset = 0; offset < kRecentBlockCount && offset <= top; ++offset) {
    list.push_back(block_list_entry(blocks[top - offset]));
  }
  return list;
}

Json get_chain_balance(const RpcCall& call) {
  const std::string* address = call.string_param(0);
  if (address == nullptr) return nullptr;
  auto chain = call.chain->lock();
  // Amounts are exact JSON integers over the whole 128-bit range.
  return Json(chain->state().get_balance(*address));
}

void register_chain_methods(MethodTable& table) {
  table.add("orvo_getBlockchainInfo", get_blockchain_info);
  table.add("orvo_getBlockByNumber", get_block_by_number);
  table.add("chain_getHeight", get_chain_height);
  table.add("chain_getBlocks", get_recent_blocks);
  table.add("chain_getBalance", get_chain_balance);
}

}  // namespace orvochain_fullnode_wallet::rpc
