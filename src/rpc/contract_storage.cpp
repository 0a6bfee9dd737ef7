/*
 * Implements the contract-storage encodings: key builders, fixed-width little-endian integers,
 * decimal text counters, JSON owner lists and JSON token records. Encoders build values with the
 * core JSON library or byte loops and never fail. Decoders return an empty optional on any
 * malformed input, so each caller picks its own default.
 */
#include "rpc/contract_storage.hpp"

#include <limits>

#include "core/json.hpp"
#include "core/unicode_text.hpp"

namespace orvochain_fullnode_wallet::rpc::contract_storage {

using orvochain_core::Json;
using orvochain_core::u128;

namespace {

Bytes dump_bytes(const Json& value) { return text_bytes(orvochain_core::dump_compact(value)); }

// Accepts at most one leading "+": "+7" gives 7, while "++7" and a bare "+" fail; for u32,
// "4294967296" exceeds the maximum and fails.
std::optional<u128> parse_plus_digits(std::string_view text, u128 max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto value = orvochain_core::parse_decimal_u128(text);  // refuses empty text and any non-digit
  if (!value || *value > max) return std::nullopt;
  return value;
}

}  // namespace

std::string nft_key(std::uint64_t token_id) { return "nft_" + std::to_string(token_id); }
// Keeps the id text unchanged, so "007" and 7 build the different keys nft_007 and nft_7.
std::string nft_key(std::string_view token_id_text) { return "nft_" + std::string(token_id_text); }
std::string owner_tokens_key(std::string_view owner) { return "owner_tokens_" + std::string(owner); }

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::optional<std::string> utf8_text(ByteView bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (!orvochain_core::is_valid_utf8(text)) return std::nullopt;
  return text;
}

Bytes encode_u64(std::uint64_t value) {
  Bytes out(8);
  // Least significant byte first: 258 encodes as 02 01 followed by six zero bytes.
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return out;
}

std::optional<std::uint64_t> decode_u64_exact(ByteView bytes) {
  if (bytes.size() != 8) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return v;
}

Bytes encode_u128(u128 value) {
  Bytes out(16);
  for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return out;
}

std::optional<u128> decode_u128_prefix(ByteView bytes) {
  if (bytes.size() < 16) return std::nullopt;
  u128 v = 0;
  for (std::size_t i = 0; i < 16; ++i) v |= static_cast<u128>(bytes[i]) << (8 * i);
  return v;
}

std::optional<std::uint32_t> parse_u32_number(std::string_view text) {
  auto v = parse_plus_digits(text, std::numeric_limits<std::uint32_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<u128> parse_u128_number(std::string_view text) {
  return parse_plus_digits(text, orvochain_core::kU128Max);
}

std::optional<std::uint32_t> decode_counter(ByteView bytes) {
  auto text = utf8_text(bytes);
  if (!text) return std::nullopt;
  return parse_u32_number(*text);
}

// Round-trips with decode_counter, which also accepts a leading "+" that this encoder never
// writes.
Bytes encode_counter(std::uint32_t value) { return text_bytes(std::to_string(value)); }

std::optional<std::vector<std::uint64_t>> decode_owner_list(ByteView bytes) {
  // Reads the raw bytes as text without a UTF-8 check of its own; the JSON parser alone decides
  // whether the bytes are accepted.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto parsed = orvochain_core::parse_json(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::uint64_t> ids;
  ids.reserve(parsed->size());
  for (const auto& item : *parsed) {
    auto id = orvochain_core::json_unsigned(item, std::numeric_limits<std::uint64_t>::max());
    // One bad item rejects the whole list rather than being skipped.
    if (!id) return std::nullopt;
    ids.push_back(static_cast<std::uint64_t>(*id));
  }
  return ids;
}

Bytes encode_owner_list(std::span<const std::uint64_t> ids) {
  Json list = Json::array();
  for (auto id : ids) list.push_back(static_cast<u128>(id));
  return dump_bytes(list);
}

Bytes encode_minted_token(std::string_view owner, std::uint64_t token_id, std::string_view token_uri) {
  Json record = Json::object();
  record["owner"] = std::string(owner);
  // token_id is a JSON number here, while encode_interpreter_token stores its id as a JSON string.
  record["token_id"] = static_cast<u128>(token_id);
  record["token_uri"] = std::string(token_uri);
  return dump_bytes(record);
}

Bytes encode_interpreter_token(std::string_view id_text, std::string_view metadata, std::string_view owner) {
  Json record = Json::object();
  record["id"] = std::string(id_text);
  record["metadata"] = std::string(metadata);
  record["owner"] = std::string(owner);
  return dump_bytes(record);
}

Bytes encode_batch_token(std::uint32_t id, std::string_view metadata, std::string_view owner) {
  Json record = Json::object();
  record["id"] = static_cast<u128>(id);
  record["metadata"] = std::string(metadata);
  record["owner"] = std::string(owner);
  return dump_bytes(record);
}

// Both a missing key and an empty stored value give false.
bool token_record_present(const std::optional<Bytes>& record) { return record && !record->empty(); }

}  // namespace orvochain_fullnode_wallet::rpc::contract_storage
