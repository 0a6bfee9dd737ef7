/*
 * Gets the genesis block from a peer's orvo_getBlockByNumber reply and checks whether it may found
 * the chain. fetch_genesis_candidate makes the call within a reply size limit and passes the
 * result to genesis_from_result. That takes the full block under "block" or rebuilds one from
 * summary keys. fetch_network_genesis unwraps the candidate to a plain block, and
 * verify_network_genesis applies the founding rules as a separate step.
 */
#include "node/genesis_fetch.hpp"

#include <fmt/format.h>

#include "core/json_form.hpp"
#include "node/block_summary.hpp"
#include "node/rpc_client.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"

namespace orvochain_fullnode_wallet::genesis_fetch {
namespace {

constexpr const char* kTarget = "orvochain_fullnode_wallet::blockchain_node";

using block_summary::SummaryFault;
using orvochain_core::Json;
using orvo_platform::log_text;

// Turns a summary rebuild fault into the message returned; miner and timestamp values come from
// the peer, so they go through log_text.
std::string genesis_fault_text(const block_summary::SummaryError& e) {
  switch (e.fault) {
    case SummaryFault::missing_height: return "Missing height in response";
    case SummaryFault::missing_hash: return "Missing hash in response";
    case SummaryFault::missing_previous_hash: return "Missing previous_hash in response";
    case SummaryFault::missing_miner: return "Missing miner in response";
    case SummaryFault::invalid_miner: return fmt::format("Invalid miner address: {}", log_text(e.detail));
    case SummaryFault::missing_timestamp: return "Missing timestamp in response";
    case SummaryFault::invalid_timestamp: return fmt::format("Invalid timestamp: {}", log_text(e.detail));
  }
  return "Invalid summary";
}

}  // namespace

NodeResult<orvochain_core::Block> fetch_network_genesis(const orvo_platform::HttpClient& client,
                                                        std::string_view endpoint) {
  auto candidate = fetch_genesis_candidate(client, endpoint);
  if (!candidate) return std::unexpected(candidate.error());
  return std::move(*candidate).take_block();
}

NodeResult<orvochain_core::GenesisCandidate> fetch_genesis_candidate(const orvo_platform::HttpClient& client,
                                                                     std::string_view endpoint,
                                                                     rpc_client::ReplySize* size) {
  orvo_log::info(kTarget, "🌐 Fetching genesis block from {}", endpoint);
  rpc_client::ReplySize within_genesis{.limit = kGenesisReplyBytes};
  auto result = rpc_client::rpc_call_value(client, endpoint, "orvo_getBlockByNumber", Json::array({Json(0)}),
                                           size != nullptr ? size : &within_genesis);
  if (!result) return std::unexpected(result.error());
  return genesis_from_result(*result);
}

NodeResult<orvochain_core::GenesisCandidate> genesis_from_result(const Json& result) {
  if (!result.is_object() || result.empty()) return node_error("No genesis block data in response");
  const Json* candidate = nullptr;
  if (auto it = result.find("block"); it != result.end()) {
    if (it->is_null()) return node_error("Null genesis block data");
    candidate = &*it;
  } else if (result.contains("height")) {
    orvo_log::warn(kTarget, "⚠️ RPC returned summary format, attempting to reconstruct genesis block");
    candidate = &result;
  } else {
    return node_error("No genesis block data in response");
  }

  // When full JSON reading fails, the rebuild below always reads the outer result's summary keys,
  // so keys beside an unreadable "block" may still yield a block.
  if (auto block = orvochain_core::read_block_json(*candidate)) {
    orvo_log::info(kTarget, "✅ Fetched network genesis block (hash: {})", log_text(block->header.hash));
    return orvochain_core::GenesisCandidate(std::move(*block));
  }

  orvo_log::info(kTarget, "📦 Reconstructing genesis block from summary data...");
  auto rebuilt = block_summary::rebuild_block_from_summary(result, block_summary::SummaryAlgorithm::sha256);
  if (!rebuilt) return node_error(genesis_fault_text(rebuilt.error()));
  orvochain_core::GenesisCandidate genesis(std::move(*rebuilt));
  const auto& computed = genesis.header_hash();
  // A hash that cannot be computed is shown as its error in angle brackets and compared like any
  // other text; either way a mismatch only warns and the rebuilt block is returned.
  const std::string computed_text = computed ? *computed : fmt::format("<{}>", computed.error().message());
  const std::string& received = genesis.block().header.hash;
  if (computed_text != received) {
    orvo_log::warn(kTarget, "⚠️ Hash mismatch: calculated={}, received={}", computed_text, log_text(received));
  }
  orvo_log::info(kTarget, "✅ Reconstructed network genesis block (hash: {})", log_text(received));
  return genesis;
}

NodeResult<orvochain_core::CheckedGenesis> verify_network_genesis(orvochain_core::GenesisCandidate candidate) {
  // The transaction check comes first, so such a block fails with this message before
  // CheckedGenesis::check sees it.
  if (!candidate.block().transactions.empty()) return node_error("genesis block carries transactions");
  auto checked = orvochain_core::CheckedGenesis::check(std::move(candidate));
  if (!checked) return node_error(checked.error().message());
  return std::move(*checked);
}

}  // namespace orvochain_fullnode_wallet::genesis_fetch
