// JSON forms of blocks, headers, transactions, validator signatures and
// signatures, as generic values (keys ascending).
//
// Writers put every key, absent optionals as null. Amounts (amount, fee,
// gas_price, stake_amount) are plain JSON integers over the whole unsigned
// 128-bit range; other integers are unsigned 64- or 8-bit numbers.
//
// Readers accept an object (keys in any order, unknown keys ignored, null or a
// missing key for optional fields) or an array of every field in declaration
// order, and refuse anything else with a message naming the record, the key,
// the kind of value found and the expected width. They never yield a partial record.
#pragma once

#include <expected>
#include <string>

#include "core/block.hpp"
#include "core/json.hpp"
#include "core/transaction.hpp"

namespace orvochain_core {

// How the timestamp text ends: "Z" (records) or "+00:00" (the RPC server's
// transaction lists and block summaries).
enum class JsonTimeStyle { Canonical, NumericOffset };

[[nodiscard]] Json write_signature_json(const Signature& sig);
[[nodiscard]] Json write_validator_signature_json(const ValidatorSignature& vs);
[[nodiscard]] Json write_transaction_json(const Transaction& tx, JsonTimeStyle style = JsonTimeStyle::Canonical);
[[nodiscard]] Json write_block_header_json(const BlockHeader& header);
// Cannot fail since amounts are written over the whole 128-bit range; the
// result type stays so that callers keep their failure path.
[[nodiscard]] std::expected<Json, std::string> write_block_json(const Block& block);

[[nodiscard]] std::expected<Signature, std::string> read_signature_json(const Json& value);
[[nodiscard]] std::expected<ValidatorSignature, std::string> read_validator_signature_json(const Json& value);
[[nodiscard]] std::expected<Transaction, std::string> read_transaction_json(const Json& value);
[[nodiscard]] std::expected<BlockHeader, std::string> read_block_header_json(const Json& value);
[[nodiscard]] std::expected<Block, std::string> read_block_json(const Json& value);

// Other names for the block forms.
[[nodiscard]] inline std::expected<Json, std::string> block_to_json(const Block& block) {
  return write_block_json(block);
}
[[nodiscard]] inline std::expected<Block, std::string> block_from_json(const Json& value) {
  return read_block_json(value);
}

}  // namespace orvochain_core
