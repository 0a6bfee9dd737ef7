#include "core/encoding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <string_view>

#include "text/utf8.hpp"

namespace orvochain_core {

namespace {

// Used when the input runs out: in take, and in read_bytes when a byte-list length exceeds the
// bytes left.
DecodeError unexpected_end() { return {DecodeError::Kind::UnexpectedEnd, "io error: unexpected end of input"}; }

// Index of the first byte of an invalid sequence, or nullopt for valid UTF-8
// (shortest forms only, no surrogates, nothing above U+10FFFF).
std::optional<std::size_t> first_invalid_utf8(std::span<const std::uint8_t> s) {
  // ASCII bytes are skipped one at a time; anything else is measured by utf8_sequence_length,
  // where 0 marks the start of a bad sequence. For "a" followed by a bad sequence, byte 0 is
  // skipped and the result is 1.
  const std::string_view text(reinterpret_cast<const char*>(s.data()), s.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = orvo_text::utf8_sequence_length(text, i);
    if (length == 0) return i;
    i += length;
  }
  return std::nullopt;
}

// Expands to three statements, so it needs a braced block when it sits under an if. It declares
// both var_res and var, so each name can be used only once per scope.
#define ORVO_TRY(var, expr)                                   \
  auto var##_res = (expr);                                    \
  if (!var##_res) return std::unexpected(std::move(var##_res).error()); \
  auto var = std::move(*var##_res)

template <class T, class ReadOne>
DecodeResult<std::vector<T>> read_list(Reader& r, ReadOne read_one) {
  // The count comes from the input and is not trusted: the loop below fails with UnexpectedEnd
  // once the bytes run out. For example, with a count of 2^40 and 100 bytes left, at most 100
  // elements are reserved, capped further by reserve_limit.
  ORVO_TRY(count, r.read_count());
  std::vector<T> out;
  // Every element takes at least one byte, so a count never promises more than the bytes left.
  out.reserve(reserve_limit<T>(std::min<std::uint64_t>(count, r.remaining())));
  // Stops at the first element that fails and returns its error; the partly filled vector is
  // discarded.
  for (std::uint64_t i = 0; i < count; ++i) {
    ORVO_TRY(item, read_one(r));
    out.push_back(std::move(item));
  }
  return out;
}

// The tag byte is always present; the text is added only when a value exists. So nullopt gives 1,
// and "ab" gives 1 + 8 + 2 = 11.
std::size_t optional_text_size(const std::optional<std::string>& v) {
  return kTagSize + (v ? encoded_text_size(*v) : 0);
}

}  // namespace

// The empty text's size is just the 8-byte length prefix. The total must match to_canonical_text's
// length, which write_time writes.
std::size_t encoded_time_size(const UtcTime& time) { return encoded_text_size({}) + time.canonical_text_size(); }

// ---- Writer ----------------------------------------------------------------

Writer::Writer(std::size_t exact_size) : expected_size_(exact_size) { out_.reserve(exact_size); }

// Each integer writer pushes bytes least significant first.
void Writer::write_u8(std::uint8_t v) { out_.push_back(v); }

void Writer::write_u32(std::uint32_t v) {
  // For example, 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::write_u64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Low 64 bits first, then high, matching read_u128.
void Writer::write_u128(u128 v) {
  write_u64(static_cast<std::uint64_t>(v));
  write_u64(static_cast<std::uint64_t>(v >> 64));
}

// The prefix is the byte count, not a character count. No UTF-8 check is made here, although
// read_text rejects invalid UTF-8.
void Writer::write_text(std::string_view text) {
  write_u64(text.size());
  out_.insert(out_.end(), text.begin(), text.end());
}

void Writer::write_bytes(std::span<const std::uint8_t> bytes) {
  write_u64(bytes.size());
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

// No length prefix is added; the caller's exact_size must already count these bytes.
void Writer::write_encoded(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

void Writer::write_time(const UtcTime& time) { write_text(time.to_canonical_text()); }

// Callable only on an rvalue Writer. The buffer is moved out, so the Writer is spent afterwards.
// Only the length is checked, not the content.
std::vector<std::uint8_t> Writer::finish() && {
  assert(out_.size() == expected_size_ && "encoded size formula disagrees with the writer");
  return std::move(out_);
}

// ---- Reader ----------------------------------------------------------------

DecodeResult<std::span<const std::uint8_t>> Reader::take(std::size_t n) {
  // On failure pos_ is left unchanged here. The header promises only an unspecified position.
  if (n > remaining()) return std::unexpected(unexpected_end());
  auto out = in_.subspan(pos_, n);
  pos_ += n;
  return out;
}

DecodeResult<std::uint8_t> Reader::read_u8() {
  ORVO_TRY(b, take(1));
  return b[0];
}

DecodeResult<std::uint32_t> Reader::read_u32() {
  ORVO_TRY(b, take(4));
  std::uint32_t v = 0;
  // Rebuilt from the last, most significant byte down; bytes 04 03 02 01 give 0x01020304.
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[static_cast<std::size_t>(i)];
  return v;
}

DecodeResult<std::uint64_t> Reader::read_u64() {
  ORVO_TRY(b, take(8));
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[static_cast<std::size_t>(i)];
  return v;
}

DecodeResult<u128> Reader::read_u128() {
  // Low half is read first, mirroring write_u128.
  ORVO_TRY(lo, read_u64());
  ORVO_TRY(hi, read_u64());
  return (static_cast<u128>(hi) << 64) | lo;
}

DecodeResult<std::string> Reader::read_text() {
  ORVO_TRY(len, read_u64());
  // Checked before take so the error is LengthBeyondInput with both numbers. Checking first also
  // means the size_t cast below never narrows a larger u64.
  if (len > remaining()) {
    return std::unexpected(DecodeError{DecodeError::Kind::LengthBeyondInput,
                                       fmt::format("io error: text length {} exceeds the {} bytes left", len,
                                                   remaining())});
  }
  // The start is kept so the error can give an absolute position: a text starting at offset 20
  // with a bad byte 3 reports input offset 23.
  const std::size_t start = pos_;
  ORVO_TRY(bytes, take(static_cast<std::size_t>(len)));
  if (auto bad = first_invalid_utf8(bytes)) {
    return std::unexpected(DecodeError{DecodeError::Kind::InvalidUtf8,
                                       fmt::format("invalid utf-8 sequence at byte {} of the text (input offset {})",
                                                   *bad, start + *bad)});
  }
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

DecodeResult<std::vector<std::uint8_t>> Reader::read_bytes() {
  ORVO_TRY(len, read_u64());
  // A byte list running past the input is an unexpected end (the input runs
  // out inside the list); nothing is reserved before the check.
  if (len > remaining()) return std::unexpected(unexpected_end());
  // The length has been checked against remaining(), so take cannot fail here, and the vector is
  // sized to bytes really present.
  ORVO_TRY(bytes, take(static_cast<std::size_t>(len)));
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

DecodeResult<UtcTime> Reader::read_time() {
  ORVO_TRY(text, read_text());
  // The text has already passed the UTF-8 check. A parse failure keeps the parser's message under
  // the InvalidTime kind.
  auto t = UtcTime::parse_rfc3339(text);
  if (!t) return std::unexpected(DecodeError{DecodeError::Kind::InvalidTime, std::move(t).error()});
  return *t;
}

DecodeResult<bool> Reader::read_tag() {
  ORVO_TRY(tag, read_u8());
  // Bytes 2 to 255 are rejected rather than read as present, so each value has one encoding.
  if (tag > 1) {
    return std::unexpected(
        DecodeError{DecodeError::Kind::InvalidTag, fmt::format("invalid tag {} for an optional value, expected 0 or 1", tag)});
  }
  return tag == 1;
}

DecodeResult<std::uint32_t> Reader::read_variant(std::uint32_t bound) {
  ORVO_TRY(index, read_u32());
  // The bound is exclusive: bound 3 accepts 0, 1 and 2, and rejects 3.
  if (index >= bound) {
    return std::unexpected(DecodeError{
        DecodeError::Kind::InvalidVariant,
        fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", index, bound)});
  }
  return index;
}

// ---- Sizes -----------------------------------------------------------------

std::size_t encoded_size(const Signature& sig) { return 17 + sig.r.size() + sig.s.size(); }

// Address text, then the signature's own size, then the fixed 16-byte stake, in
// write_validator_signature's order.
std::size_t encoded_size(const ValidatorSignature& vs) {
  return encoded_text_size(vs.validator_address) + encoded_size(vs.signature) + kFixedU128;
}

// Terms follow write_transaction's order. Each of the three tags always counts; payloads count
// only when present. A transaction without to, signature or confirmed height pays just 3 tag bytes
// for them.
std::size_t encoded_size(const Transaction& tx) {
  return encoded_text_size(tx.id) + kFixedU64 + encoded_text_size(tx.from) + optional_text_size(tx.to) +
         2 * kFixedU128 + kFixedU32 + encoded_bytes_size(tx.data.size()) + encoded_time_size(tx.timestamp) +
         kTagSize + (tx.signature ? encoded_size(*tx.signature) : 0) + kFixedU64 + kFixedU128 + kFixedU32 +
         kTagSize + (tx.confirmed_at_height ? kFixedU64 : 0);
}

// The second kFixedU64 after the texts is the validator-signature count that write_block_header
// writes before the list.
std::size_t encoded_size(const BlockHeader& h) {
  std::size_t n = kFixedU64 + encoded_text_size(h.previous_hash) + encoded_text_size(h.merkle_root) +
                  encoded_time_size(h.timestamp) + 2 * kFixedU64 + kFixedU32 + encoded_text_size(h.miner) +
                  encoded_text_size(h.hash) + kFixedU64 + encoded_text_size(h.state_root);
  for (const auto& vs : h.validator_signatures) n += encoded_size(vs);
  return n;
}

std::size_t encoded_size(const Block& block) {
  // kFixedU64 is the transaction count written before the list.
  std::size_t n = encoded_size(block.header) + kFixedU64;
  for (const auto& tx : block.transactions) n += encoded_size(tx);
  return n;
}

// ---- Writers ---------------------------------------------------------------

void write_signature(Writer& w, const Signature& sig) {
  // r and s each get a u64 length prefix, and v is one byte, which is where encoded_size's 17
  // comes from.
  w.write_bytes(sig.r);
  w.write_bytes(sig.s);
  w.write_u8(sig.v);
}

void write_validator_signature(Writer& w, const ValidatorSignature& vs) {
  w.write_text(vs.validator_address);
  write_signature(w, vs.signature);
  w.write_u128(vs.stake_amount);
}

void write_transaction(Writer& w, const Transaction& tx) {
  w.write_text(tx.id);
  w.write_u64(tx.nonce);
  w.write_text(tx.from);
  // The tag goes before the value and the value only when present; read_transaction relies on this
  // order.
  w.write_tag(tx.to.has_value());
  if (tx.to) w.write_text(*tx.to);
  w.write_u128(tx.amount);
  w.write_u128(tx.fee);
  // Written as a u32 index; read_transaction accepts only indices below kTransactionTypeCount.
  w.write_u32(static_cast<std::uint32_t>(tx.tx_type));
  w.write_bytes(tx.data);
  w.write_time(tx.timestamp);
  w.write_tag(tx.signature.has_value());
  if (tx.signature) write_signature(w, *tx.signature);
  w.write_u64(tx.gas_limit);
  w.write_u128(tx.gas_price);
  w.write_u32(static_cast<std::uint32_t>(tx.status));
  w.write_tag(tx.confirmed_at_height.has_value());
  if (tx.confirmed_at_height) w.write_u64(*tx.confirmed_at_height);
}

void write_block_header(Writer& w, const BlockHeader& h) {
  w.write_u64(h.height);
  w.write_text(h.previous_hash);
  w.write_text(h.merkle_root);
  w.write_time(h.timestamp);
  w.write_u64(h.difficulty);
  w.write_u64(h.nonce);
  w.write_u32(static_cast<std::uint32_t>(h.hash_algorithm));
  w.write_text(h.miner);
  w.write_text(h.hash);
  // The count precedes the elements; read_list reads it back through read_count.
  w.write_u64(h.validator_signatures.size());
  for (const auto& vs : h.validator_signatures) write_validator_signature(w, vs);
  w.write_text(h.state_root);
}

void write_block(Writer& w, const Block& block) {
  write_block_header(w, block.header);
  w.write_u64(block.transactions.size());
  for (const auto& tx : block.transactions) write_transaction(w, tx);
}

std::vector<std::uint8_t> encode_signature(const Signature& sig) {
  // Sized by encoded_size, so any drift in that formula trips finish's assertion.
  Writer w(encoded_size(sig));
  write_signature(w, sig);
  return std::move(w).finish();
}

std::vector<std::uint8_t> encode_transaction(const Transaction& tx) {
  Writer w(encoded_size(tx));
  write_transaction(w, tx);
  return std::move(w).finish();
}

std::vector<std::uint8_t> encode_block(const Block& block) {
  Writer w(encoded_size(block));
  write_block(w, block);
  return std::move(w).finish();
}

// A bare 8 bytes with no prefix, which decode_height reads back.
std::vector<std::uint8_t> encode_height(std::uint64_t height) {
  Writer w(kFixedU64);
  w.write_u64(height);
  return std::move(w).finish();
}

// Leaves out id, type, signature, gas fields, status and confirmation height, so these can change
// without changing this input. The size expression must list exactly the fields written below.
std::vector<std::uint8_t> transaction_id_input(const Transaction& tx) {
  Writer w(kFixedU64 + encoded_text_size(tx.from) + optional_text_size(tx.to) + 2 * kFixedU128 +
           encoded_bytes_size(tx.data.size()) + encoded_time_size(tx.timestamp));
  w.write_u64(tx.nonce);
  w.write_text(tx.from);
  w.write_tag(tx.to.has_value());
  if (tx.to) w.write_text(*tx.to);
  w.write_u128(tx.amount);
  w.write_u128(tx.fee);
  w.write_bytes(tx.data);
  w.write_time(tx.timestamp);
  return std::move(w).finish();
}

// Leaves out hash, hash_algorithm, validator signatures and state_root, so the header's own hash
// and the later signatures are not part of their input.
std::vector<std::uint8_t> header_hash_input(const BlockHeader& h) {
  Writer w(kFixedU64 + encoded_text_size(h.previous_hash) + encoded_text_size(h.merkle_root) +
           encoded_time_size(h.timestamp) + 2 * kFixedU64 + encoded_text_size(h.miner));
  w.write_u64(h.height);
  w.write_text(h.previous_hash);
  w.write_text(h.merkle_root);
  w.write_time(h.timestamp);
  w.write_u64(h.difficulty);
  w.write_u64(h.nonce);
  w.write_text(h.miner);
  return std::move(w).finish();
}

// ---- Readers ---------------------------------------------------------------

DecodeResult<Signature> read_signature(Reader& r) {
  // Fields are filled one by one. On the first error the partly built value is dropped and only
  // the error returns.
  Signature sig;
  ORVO_TRY(rb, r.read_bytes());
  sig.r = std::move(rb);
  ORVO_TRY(sb, r.read_bytes());
  sig.s = std::move(sb);
  ORVO_TRY(v, r.read_u8());
  sig.v = v;
  return sig;
}

DecodeResult<ValidatorSignature> read_validator_signature(Reader& r) {
  ValidatorSignature vs;
  ORVO_TRY(addr, r.read_text());
  vs.validator_address = std::move(addr);
  ORVO_TRY(sig, read_signature(r));
  vs.signature = std::move(sig);
  ORVO_TRY(stake, r.read_u128());
  vs.stake_amount = stake;
  return vs;
}

DecodeResult<Transaction> read_transaction(Reader& r) {
  Transaction tx;
  ORVO_TRY(id, r.read_text());
  tx.id = std::move(id);
  ORVO_TRY(nonce, r.read_u64());
  tx.nonce = nonce;
  ORVO_TRY(from, r.read_text());
  tx.from = std::move(from);
  ORVO_TRY(has_to, r.read_tag());
  if (has_to) {
    ORVO_TRY(to, r.read_text());
    tx.to = std::move(to);
  }
  ORVO_TRY(amount, r.read_u128());
  tx.amount = amount;
  ORVO_TRY(fee, r.read_u128());
  tx.fee = fee;
  // The index is bounds-checked before the cast, so the enum never holds a value outside its
  // range.
  ORVO_TRY(type, r.read_variant(kTransactionTypeCount));
  tx.tx_type = static_cast<TransactionType>(type);
  ORVO_TRY(data, r.read_bytes());
  tx.data = std::move(data);
  ORVO_TRY(timestamp, r.read_time());
  tx.timestamp = timestamp;
  ORVO_TRY(has_sig, r.read_tag());
  if (has_sig) {
    ORVO_TRY(sig, read_signature(r));
    tx.signature = std::move(sig);
  }
  ORVO_TRY(gas_limit, r.read_u64());
  tx.gas_limit = gas_limit;
  ORVO_TRY(gas_price, r.read_u128());
  tx.gas_price = gas_price;
  ORVO_TRY(status, r.read_variant(kTransactionStatusCount));
  tx.status = static_cast<TransactionStatus>(status);
  ORVO_TRY(has_height, r.read_tag());
  if (has_height) {
    ORVO_TRY(height, r.read_u64());
    tx.confirmed_at_height = height;
  }
  return tx;
}

DecodeResult<BlockHeader> read_block_header(Reader& r) {
  BlockHeader h;
  ORVO_TRY(height, r.read_u64());
  h.height = height;
  ORVO_TRY(prev, r.read_text());
  h.previous_hash = std::move(prev);
  ORVO_TRY(merkle, r.read_text());
  h.merkle_root = std::move(merkle);
  ORVO_TRY(timestamp, r.read_time());
  h.timestamp = timestamp;
  ORVO_TRY(difficulty, r.read_u64());
  h.difficulty = difficulty;
  ORVO_TRY(nonce, r.read_u64());
  h.nonce = nonce;
  ORVO_TRY(algo, r.read_variant(orvochain_crypto::kHashAlgorithmCount));
  h.hash_algorithm = static_cast<HashAlgorithm>(algo);
  ORVO_TRY(miner, r.read_text());
  h.miner = std::move(miner);
  ORVO_TRY(hash, r.read_text());
  h.hash = std::move(hash);
  // The count is read from the input; read_list bounds the reserve and fails at the first bad
  // element.
  ORVO_TRY(sigs, read_list<ValidatorSignature>(r, read_validator_signature));
  h.validator_signatures = std::move(sigs);
  ORVO_TRY(state_root, r.read_text());
  h.state_root = std::move(state_root);
  return h;
}

DecodeResult<Block> read_block(Reader& r) {
  Block block;
  ORVO_TRY(header, read_block_header(r));
  block.header = std::move(header);
  ORVO_TRY(txs, read_list<Transaction>(r, read_transaction));
  block.transactions = std::move(txs);
  return block;
}

// Each decode_* uses a fresh Reader and does not check remaining() afterwards, so trailing bytes
// pass silently.
DecodeResult<Signature> decode_signature(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  return read_signature(r);
}

DecodeResult<Transaction> decode_transaction(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  return read_transaction(r);
}

// Bytes after the block are ignored, as the stored format has always allowed.
DecodeResult<Block> decode_block(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  return read_block(r);
}

// Inputs shorter than 8 bytes fail with UnexpectedEnd; extra bytes are ignored.
DecodeResult<std::uint64_t> decode_height(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  return r.read_u64();
}

}  // namespace orvochain_core
