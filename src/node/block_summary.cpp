/*
 * Rebuilds a header-only block from the summary JSON a peer returns. Two small readers fetch a key
 * either as an unsigned integer or as text, and both return none when the key is absent or has the
 * wrong type. rebuild_block_from_summary checks the keys one at a time and stops at the first
 * fault. Every header field the summary does not carry is set to a fixed value.
 */
#include "node/block_summary.hpp"

#include "core/hash_rules.hpp"
#include "crypto/address.hpp"

namespace orvochain_fullnode_wallet::block_summary {
namespace {

using orvochain_core::Json;

// Returns a pointer into `object`, or null when the key is absent, so it is valid only while the
// reply itself lives.
const Json* find(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Integers of 0 up to 2^64 - 1; negatives, fractions and other types are none.
std::optional<std::uint64_t> as_u64(const Json* v) {
  if (!v) return std::nullopt;
  auto n = orvochain_core::json_unsigned(*v, UINT64_MAX);
  if (!n) return std::nullopt;
  return static_cast<std::uint64_t>(*n);
}

// The pointer refers to the string held inside the JSON, not to a copy, so callers must not keep
// it past `result`.
const std::string* as_text(const Json* v) {
  if (!v || !v->is_string()) return nullptr;
  return &v->get_ref<const std::string&>();
}

// Faults without a detail, such as missing_hash, carry an empty detail string.
std::unexpected<SummaryError> fault(SummaryFault f, std::string detail = {}) {
  return std::unexpected(SummaryError{f, std::move(detail)});
}

}  // namespace

std::expected<orvochain_core::Block, SummaryError> rebuild_block_from_summary(const Json& result,
                                                                               SummaryAlgorithm algorithm) {
  // A reply that is not an object, such as [1,2] or "x", reports missing_height, the same fault as
  // {}, because height is the first key examined.
  if (!result.is_object()) return fault(SummaryFault::missing_height);
  const auto height = as_u64(find(result, "height"));
  if (!height) return fault(SummaryFault::missing_height);
  const std::string* hash = as_text(find(result, "hash"));
  if (!hash) return fault(SummaryFault::missing_hash);
  const std::string* previous_hash = as_text(find(result, "previous_hash"));
  if (!previous_hash) return fault(SummaryFault::missing_previous_hash);
  const std::string* miner_text = as_text(find(result, "miner"));
  if (!miner_text) return fault(SummaryFault::missing_miner);
  auto miner = orvochain_crypto::Address::from_hex(*miner_text);
  if (!miner) return fault(SummaryFault::invalid_miner, miner.error().message());
  // A difficulty that is absent, negative, fractional or text becomes 1. For example,
  // {"difficulty": -3} gives 1, while {"difficulty": 0} keeps 0.
  const std::uint64_t difficulty = as_u64(find(result, "difficulty")).value_or(1);
  const std::string* timestamp_text = as_text(find(result, "timestamp"));
  if (!timestamp_text) return fault(SummaryFault::missing_timestamp);
  auto timestamp = orvochain_core::UtcTime::parse_rfc3339(*timestamp_text);
  if (!timestamp) return fault(SummaryFault::invalid_timestamp, timestamp.error());

  orvochain_core::Block block;
  auto& h = block.header;
  h.height = *height;
  h.previous_hash = *previous_hash;
  h.merkle_root = std::string(orvochain_core::kZeroHash);
  h.timestamp = *timestamp;
  h.difficulty = difficulty;
  h.nonce = 0;
  // Only by_height consults the height rules. The sha256 mode used for genesis ignores the height
  // entirely.
  h.hash_algorithm = algorithm == SummaryAlgorithm::by_height ? orvochain_core::hash_algorithm_for_height(*height)
                                                              : orvochain_core::HashAlgorithm::Sha256;
  // The miner is set from the parsed address's text(), so only text that from_hex accepted ever
  // reaches the block.
  h.miner = miner->text();
  h.hash = *hash;
  h.state_root = std::string(orvochain_core::kZeroHash);
  return block;
}

}  // namespace orvochain_fullnode_wallet::block_summary
