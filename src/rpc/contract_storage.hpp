// The meaning of contract storage: every key the contract and NFT methods use,
// how its value is encoded, and how a reader treats a value that is missing or
// malformed. The ledger keeps these values as opaque bytes; only this module
// knows their shape.
//
// Everything here is pure: no state, no I/O, no printing. Readers never fail on
// stored bytes; they return an empty optional and each caller applies its own
// default, because the defaults differ from reader to reader.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/amount.hpp"

namespace orvochain_fullnode_wallet::rpc::contract_storage {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Fixed keys.
inline constexpr std::string_view kContractType = "contract_type";
inline constexpr std::string_view kTokenSupply = "token_supply";  // u128, 16 bytes LE
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kSymbol = "symbol";
inline constexpr std::string_view kOwner = "owner";
inline constexpr std::string_view kMaxSupply = "max_supply";        // u64, 8 bytes LE
inline constexpr std::string_view kTotalSupply = "total_supply";    // u64, 8 bytes LE
inline constexpr std::string_view kTotalNfts = "total_nfts";        // u32 as decimal text
inline constexpr std::string_view kTotalTickets = "total_tickets";  // u32 as decimal text

inline constexpr std::string_view kTokenContractType = "ORV-20";
inline constexpr std::string_view kCollectionContractType = "ORV-721";

// "nft_" followed by the id in decimal (or, for ids the interpreter takes as text, the text unchanged).
[[nodiscard]] std::string nft_key(std::uint64_t token_id);
[[nodiscard]] std::string nft_key(std::string_view token_id_text);
// "owner_tokens_" followed by the owner text exactly as sent (never normalised).
[[nodiscard]] std::string owner_tokens_key(std::string_view owner);

// --- Values ---------------------------------------------------------------

[[nodiscard]] Bytes text_bytes(std::string_view text);
// The bytes as text when they are valid UTF-8; empty otherwise.
[[nodiscard]] std::optional<std::string> utf8_text(ByteView bytes);

[[nodiscard]] Bytes encode_u64(std::uint64_t value);
// Exactly 8 bytes little-endian; any other length is malformed.
[[nodiscard]] std::optional<std::uint64_t> decode_u64_exact(ByteView bytes);

[[nodiscard]] Bytes encode_u128(orvochain_core::u128 value);
// The first 16 bytes little-endian (later bytes ignored); a shorter value is malformed.
[[nodiscard]] std::optional<orvochain_core::u128> decode_u128_prefix(ByteView bytes);

// Number rules of the contract-call items and the text counters: an optional
// single leading "+", then one or more ASCII digits, within the type's range.
[[nodiscard]] std::optional<std::uint32_t> parse_u32_number(std::string_view text);
[[nodiscard]] std::optional<orvochain_core::u128> parse_u128_number(std::string_view text);
// A text counter ("total_nfts", "total_tickets"): UTF-8 text following the u32 rule.
[[nodiscard]] std::optional<std::uint32_t> decode_counter(ByteView bytes);
// Decimal digits without sign or padding.
[[nodiscard]] Bytes encode_counter(std::uint32_t value);

// Owner list: a compact JSON array of u64 token ids, in the order they were added.
// Anything else (another JSON type, a negative, fractional or larger number) is malformed.
[[nodiscard]] std::optional<std::vector<std::uint64_t>> decode_owner_list(ByteView bytes);
[[nodiscard]] Bytes encode_owner_list(std::span<const std::uint64_t> ids);

// --- Token records ----------------------------------------------------------

// The record written by orvo_mintNFT: {"owner","token_id","token_uri"}, compact,
// sorted keys, properly escaped.
[[nodiscard]] Bytes encode_minted_token(std::string_view owner, std::uint64_t token_id, std::string_view token_uri);
// The record the interpreter's `mint` writes: {"id": text,"metadata","owner"}.
// Escaped like any JSON, so no item can make the record unreadable.
[[nodiscard]] Bytes encode_interpreter_token(std::string_view id_text, std::string_view metadata,
                                             std::string_view owner);
// The record `batchMint` writes: the same with the id as a bare number.
[[nodiscard]] Bytes encode_batch_token(std::uint32_t id, std::string_view metadata, std::string_view owner);

// A token counts as existing when its record holds any bytes: a burn leaves the
// empty value, which a new mint may replace.
[[nodiscard]] bool token_record_present(const std::optional<Bytes>& record);

}  // namespace orvochain_fullnode_wallet::rpc::contract_storage
