// The compact binary encoding: fields in declaration order, little-endian
// fixed-width integers, u64 length before texts and byte lists, one tag byte
// (0/1) before optional values, u32 variant index for enumerations, times as
// their canonical text. No framing, no checksum; deterministic, so usable as
// hash input.
//
// Writers compute the exact length first and reserve once. Readers are pure
// functions from bytes to a result: they check the remaining input before
// every read, never reserve for more than 1 MiB of elements on a count's word,
// and ignore whatever follows the outer record.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/amount.hpp"
#include "core/block.hpp"
#include "core/time.hpp"
#include "core/transaction.hpp"

namespace orvochain_core {

struct DecodeError {
  enum class Kind { UnexpectedEnd, LengthBeyondInput, InvalidUtf8, InvalidTag, InvalidVariant, InvalidTime };
  Kind kind;
  std::string message;
};

template <class T>
using DecodeResult = std::expected<T, DecodeError>;

// Encoded sizes of the value kinds, for exact-length writers built on top.
inline constexpr std::size_t kFixedU8 = 1, kFixedU32 = 4, kFixedU64 = 8, kFixedU128 = 16, kTagSize = 1;
[[nodiscard]] constexpr std::size_t encoded_text_size(std::string_view text) { return 8 + text.size(); }
[[nodiscard]] constexpr std::size_t encoded_bytes_size(std::size_t n) { return 8 + n; }
[[nodiscard]] std::size_t encoded_time_size(const UtcTime& time);

// Appends values to a buffer reserved once at the exact final size.
class Writer {
 public:
  explicit Writer(std::size_t exact_size);
  void write_u8(std::uint8_t v);
  void write_u32(std::uint32_t v);
  void write_u64(std::uint64_t v);
  void write_u128(u128 v);
  void write_text(std::string_view text);
  void write_bytes(std::span<const std::uint8_t> bytes);
  void write_time(const UtcTime& time);
  void write_tag(bool present) { write_u8(present ? 1 : 0); }
  // Bytes that already are the encoding of some values, copied as they are.
  void write_encoded(std::span<const std::uint8_t> bytes);
  // The bytes written; asserts in debug builds that the reserved size was exact.
  [[nodiscard]] std::vector<std::uint8_t> finish() &&;

 private:
  std::size_t expected_size_;
  std::vector<std::uint8_t> out_;
};

// Consumes a byte span front to back. A failed read leaves the position
// unspecified; callers stop at the first error.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> input) : in_(input) {}
  [[nodiscard]] DecodeResult<std::uint8_t> read_u8();
  [[nodiscard]] DecodeResult<std::uint32_t> read_u32();
  [[nodiscard]] DecodeResult<std::uint64_t> read_u64();
  [[nodiscard]] DecodeResult<u128> read_u128();
  [[nodiscard]] DecodeResult<std::string> read_text();  // valid UTF-8 only
  [[nodiscard]] DecodeResult<std::vector<std::uint8_t>> read_bytes();
  [[nodiscard]] DecodeResult<UtcTime> read_time();
  [[nodiscard]] DecodeResult<bool> read_tag();  // 0 absent, 1 present, else InvalidTag
  // An enum index below `bound`, else InvalidVariant naming the index and bound.
  [[nodiscard]] DecodeResult<std::uint32_t> read_variant(std::uint32_t bound);
  // A list count; the caller reserves at most reserve_limit<T>(count).
  [[nodiscard]] DecodeResult<std::uint64_t> read_count() { return read_u64(); }

  [[nodiscard]] std::size_t remaining() const { return in_.size() - pos_; }
  [[nodiscard]] std::size_t position() const { return pos_; }

 private:
  [[nodiscard]] DecodeResult<std::span<const std::uint8_t>> take(std::size_t n);
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

// How many elements of T a reader may reserve for a declared count: no more
// than fit in 1 MiB; the list grows past that only as elements actually read.
inline constexpr std::size_t kMaxReserveBytes = 1u << 20;
template <class T>
[[nodiscard]] constexpr std::size_t reserve_limit(std::uint64_t count) {
  constexpr std::uint64_t cap = kMaxReserveBytes / sizeof(T) == 0 ? 1 : kMaxReserveBytes / sizeof(T);
  return static_cast<std::size_t>(count < cap ? count : cap);
}

// Exact encoded lengths (the node pool takes encoded_size(tx) as a size).
[[nodiscard]] std::size_t encoded_size(const Signature& sig);
[[nodiscard]] std::size_t encoded_size(const ValidatorSignature& vs);
[[nodiscard]] std::size_t encoded_size(const Transaction& tx);
[[nodiscard]] std::size_t encoded_size(const BlockHeader& header);
[[nodiscard]] std::size_t encoded_size(const Block& block);

// Writing into a Writer that was sized by the caller.
void write_signature(Writer& w, const Signature& sig);
void write_validator_signature(Writer& w, const ValidatorSignature& vs);
void write_transaction(Writer& w, const Transaction& tx);
void write_block_header(Writer& w, const BlockHeader& header);
void write_block(Writer& w, const Block& block);

// Whole records to bytes.
[[nodiscard]] std::vector<std::uint8_t> encode_signature(const Signature& sig);
[[nodiscard]] std::vector<std::uint8_t> encode_transaction(const Transaction& tx);
[[nodiscard]] std::vector<std::uint8_t> encode_block(const Block& block);
// The "blockchain_height" record: the bare 8-byte little-endian height.
[[nodiscard]] std::vector<std::uint8_t> encode_height(std::uint64_t height);

// Digest inputs: (nonce, from, to, amount, fee, data, timestamp) and
// (height, previous_hash, merkle_root, timestamp, difficulty, nonce, miner).
[[nodiscard]] std::vector<std::uint8_t> transaction_id_input(const Transaction& tx);
[[nodiscard]] std::vector<std::uint8_t> header_hash_input(const BlockHeader& header);

// Reading from a Reader (for records nested in larger ones).
[[nodiscard]] DecodeResult<Signature> read_signature(Reader& r);
[[nodiscard]] DecodeResult<ValidatorSignature> read_validator_signature(Reader& r);
[[nodiscard]] DecodeResult<Transaction> read_transaction(Reader& r);
[[nodiscard]] DecodeResult<BlockHeader> read_block_header(Reader& r);
[[nodiscard]] DecodeResult<Block> read_block(Reader& r);

// Whole records from bytes; trailing bytes are ignored.
[[nodiscard]] DecodeResult<Signature> decode_signature(std::span<const std::uint8_t> bytes);
[[nodiscard]] DecodeResult<Transaction> decode_transaction(std::span<const std::uint8_t> bytes);
[[nodiscard]] DecodeResult<Block> decode_block(std::span<const std::uint8_t> bytes);
// The first 8 bytes as a little-endian height.
[[nodiscard]] DecodeResult<std::uint64_t> decode_height(std::span<const std::uint8_t> bytes);

}  // namespace orvochain_core
