/*
 * Checks the binary record format: the exact bytes written for small values, the sizes the size
 * helpers predict, byte-for-byte round trips of blocks and transactions, and refusals of malformed
 * input. Decoding must answer bad input with the expected DecodeError kind and message text,
 * whether the input is truncated, corrupted or claims huge lengths. Offsets into an encoded bare
 * transaction are summed from its field layout, so one byte can be overwritten to reach one
 * decoder check at a time. Several tests first assert the sizes of sample fields that their byte
 * counts depend on.
 */
#include <gtest/gtest.h>

#include "core/encoding.hpp"
#include "crypto/hex.hpp"
#include "record_samples.hpp"

namespace {

using namespace orvochain_core;
using orvochain_crypto::from_hex;
using orvochain_crypto::to_hex;
using record_samples::sample_block;
using record_samples::signed_transfer;

// le64 reuses encode_height as a plain 8-byte little-endian writer, to build length prefixes by
// hand.
std::vector<std::uint8_t> le64(std::uint64_t v) { return encode_height(v); }
void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> more) {
  out.insert(out.end(), more.begin(), more.end());
}

TEST(Encoding, ExactBytesOfSmallValues) {
  // Each byte list is an 8-byte little-endian length and then its bytes, so r {1,2} is
  // 0200000000000000 0102, s {3} is 0100000000000000 03, and v takes the one final byte 00.
  EXPECT_EQ(to_hex(encode_signature(Signature{{1, 2}, {3}, 0})), "0200000000000000010201000000000000000300");

  Writer w(16);
  // A u128 is 16 little-endian bytes: 2^64 leaves the low 8 bytes zero and puts 01 first in the
  // high half.
  w.write_u128(static_cast<u128>(1) << 64);
  EXPECT_EQ(to_hex(std::move(w).finish()), "00000000000000000100000000000000");

  // The writer is sized from the same helpers the encoder uses: 8 length bytes + 3 UTF-8 bytes of
  // "hé" (68 c3 a9) + 1 tag + 4 bytes of u32 = 16 bytes.
  Writer t(encoded_text_size("hé") + kTagSize + kFixedU32);
  t.write_text("hé");
  t.write_tag(false);
  t.write_u32(5);
  EXPECT_EQ(to_hex(std::move(t).finish()), "030000000000000068c3a90005000000");

  EXPECT_EQ(to_hex(encode_height(0x0102030405060708)), "0807060504030201");
}

TEST(Encoding, SignedTransferTakes374Bytes) {
  const Transaction tx = signed_transfer();
  // These asserts pin the sample's variable-length fields, so a changed sample fails here rather
  // than as a puzzling size mismatch below.
  ASSERT_EQ(tx.id.size(), 64u);
  ASSERT_EQ(tx.from.size(), 42u);
  ASSERT_EQ(tx.timestamp.to_canonical_text().size(), 30u);
  ASSERT_TRUE(tx.signature);
  EXPECT_EQ(encoded_size(tx), 374u);
  EXPECT_EQ(encode_transaction(tx).size(), 374u);
  // Id input: 64 + n(from) + n(data) + n(time) + 9 + n(to).
  EXPECT_EQ(transaction_id_input(tx).size(), 64u + 42 + 0 + 30 + 9 + 42);
}

TEST(Encoding, BlockRoundTripsByteForByte) {
  const Block block = sample_block();
  const auto bytes = encode_block(block);
  EXPECT_EQ(bytes.size(), encoded_size(block));

  auto back = decode_block(bytes);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, block);
  // Re-encoding the decoded block must give the same bytes, so no field is normalized or lost on
  // the way back.
  EXPECT_EQ(encode_block(*back), bytes);

  // Trailing bytes are ignored.
  auto longer = bytes;
  longer.insert(longer.end(), {0xde, 0xad});
  auto again = decode_block(longer);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, block);

  // Header-hash input: 56 + n(prev) + n(merkle) + n(time) + n(miner).
  EXPECT_EQ(header_hash_input(block.header).size(),
            56 + 64 + block.header.merkle_root.size() + block.header.timestamp.canonical_text_size() + 42);
}

TEST(Encoding, NonCanonicalStoredTimeIsRewrittenCanonically) {
  Transaction tx = record_samples::bare_transaction();
  auto bytes = encode_transaction(tx);
  // Swap the stored time text for an equivalent one with an offset.
  const std::string canonical = tx.timestamp.to_canonical_text();
  // 21:19:43 at +01:00 is the same instant as the canonical 20:19:43Z, so the decoded timestamp
  // must compare equal.
  const std::string offset = "2026-12-13T21:19:43+01:00";
  // The offset text replaces the canonical text, so the buffer is the encoded size adjusted by
  // their length difference; the fields are then written in the same order the encoder uses.
  Writer w(encoded_size(tx) - canonical.size() + offset.size());
  w.write_text(tx.id);
  w.write_u64(tx.nonce);
  w.write_text(tx.from);
  w.write_tag(false);
  w.write_u128(tx.amount);
  w.write_u128(tx.fee);
  w.write_u32(static_cast<std::uint32_t>(tx.tx_type));
  w.write_bytes(tx.data);
  w.write_text(offset);
  w.write_tag(false);
  w.write_u64(tx.gas_limit);
  w.write_u128(tx.gas_price);
  w.write_u32(static_cast<std::uint32_t>(tx.status));
  w.write_tag(false);
  auto read = decode_transaction(std::move(w).finish());
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->timestamp, tx.timestamp);
  // Decoding keeps the instant, not the text: re-encoding writes canonical text and reproduces the
  // original bytes.
  EXPECT_EQ(encode_transaction(*read), bytes);
}

TEST(Encoding, HeightRecord) {
  auto nine = encode_height(5);
  // One extra byte after the 8 height bytes is ignored; one byte short gives UnexpectedEnd.
  nine.push_back(0xff);
  EXPECT_EQ(decode_height(nine), 5u);
  auto seven = encode_height(5);
  seven.pop_back();
  auto r = decode_height(seven);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DecodeError::Kind::UnexpectedEnd);
  EXPECT_NE(r.error().message.find("unexpected end of input"), std::string::npos);
}

// Offsets of fields inside an encoded bare transaction (id "ab", from "sender").
constexpr std::size_t kToTag = 8 + 2 + 8 + 8 + 6;
// kToTag = 8 + 2 + 8 + 8 + 6 = 32; the tag is false here, so no recipient follows and kTxType = 32
// + 1 tag + 16 amount + 16 fee = 65.
constexpr std::size_t kTxType = kToTag + 1 + 32;

TEST(Decoding, RefusesMalformedInput) {
  const Transaction tx = record_samples::bare_transaction();
  const auto good = encode_transaction(tx);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    DecodeError::Kind kind;
    std::vector<std::string> names;  // texts the message must hold
  };
  std::vector<Case> cases;
  {
    auto b = good;
    b[kToTag] = 2;
    cases.push_back({"to tag 2", b, DecodeError::Kind::InvalidTag, {"2"}});
  }
  {
    auto b = good;
    b[kTxType] = 6;
    cases.push_back({"tx_type 6", b, DecodeError::Kind::InvalidVariant, {"6", "< 6"}});
  }
  {
    auto b = good;
    // The last byte is the final tag and the 4 bytes before it are the little-endian status, so
    // size - 5 is the status's low byte.
    b[good.size() - 1 - 4] = 4;  // status index sits before the last tag byte
    cases.push_back({"status 4", b, DecodeError::Kind::InvalidVariant, {"4", "< 4"}});
  }
  {
    auto b = le64(2);
    // 0xc3 needs a continuation byte and 0x28 is not one, so the two-byte id is not valid UTF-8.
    b.push_back(0xc3);  // id: a lone lead byte
    b.push_back(0x28);
    cases.push_back({"invalid utf-8", b, DecodeError::Kind::InvalidUtf8, {"0"}});
  }
  {
    // A text length of 2^48 - 1 with one byte behind it must be refused from the length, and here
    // reports LengthBeyondInput, unlike the byte-list case below.
    auto b = le64(0xffffffffffffull);  // id claims 281 TB
    b.push_back('a');
    cases.push_back({"text longer than input", b, DecodeError::Kind::LengthBeyondInput, {"io error"}});
  }
  {
    auto b = good;
    // The data length prefix follows the 4-byte tx_type, at 65 + 4 = 69.
    const std::size_t data_len_at = kTxType + 4;
    auto huge = le64(~0ull);
    std::copy(huge.begin(), huge.end(), b.begin() + static_cast<std::ptrdiff_t>(data_len_at));
    cases.push_back({"byte list longer than input", b, DecodeError::Kind::UnexpectedEnd, {"unexpected end"}});
  }
  {
    auto b = good;
    // This skips tx_type, the data length and bytes, and the time text's length prefix, landing on
    // the first character of the time; +4 is the dash after the year.
    const std::size_t time_at = kTxType + 4 + 8 + tx.data.size() + 8;
    b[time_at + 4] = '/';  // 2026/12-13...
    cases.push_back({"bad time text", b, DecodeError::Kind::InvalidTime, {"invalid characters"}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_transaction(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().message;
    for (const auto& n : c.names) EXPECT_NE(r.error().message.find(n), std::string::npos) << r.error().message;
  }
}

TEST(Decoding, BlockWithBadHashAlgorithmOrToTag) {
  Block block = sample_block();
  block.transactions = {record_samples::bare_transaction()};
  auto bytes = encode_block(block);
  const std::size_t header_size = encoded_size(block.header);

  auto bad_tag = bytes;
  // The transaction starts after the header and the 8-byte transaction count.
  bad_tag[header_size + 8 + kToTag] = 2;
  auto r = decode_block(bad_tag);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DecodeError::Kind::InvalidTag);

  auto bad_algo = bytes;
  const std::size_t algo_at = 8 + 8 + 64 + 8 + block.header.merkle_root.size() +
                              encoded_time_size(block.header.timestamp) + 16;
  // The assert checks that the computed offset lands on the algorithm byte before it is
  // overwritten, so a layout change fails here instead of corrupting another field; 3 is the first
  // value past the variants.
  ASSERT_EQ(bad_algo[algo_at], 2);  // Argon2
  bad_algo[algo_at] = 3;
  r = decode_block(bad_algo);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DecodeError::Kind::InvalidVariant);
  EXPECT_NE(r.error().message.find("< 3"), std::string::npos);
}

TEST(Decoding, EveryTruncationFailsCleanly) {
  const auto bytes = encode_block(sample_block());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    // Every prefix of the full encoding, the empty one included, must be refused.
    auto r = decode_block(std::span(bytes).first(n));
    ASSERT_FALSE(r) << "prefix of " << n << " bytes decoded";
  }
}

TEST(Decoding, HugeCountsReserveBoundedMemory) {
  // A header followed by a transaction count of 2^64-1 and nothing else: the
  // reader must fail on the missing input, not try to reserve for the count.
  Block block = sample_block();
  block.transactions.clear();
  auto bytes = encode_block(block);
  auto huge = le64(~0ull);
  // With no transactions the last 8 bytes are the zero count, which is replaced by 2^64 - 1.
  std::copy(huge.begin(), huge.end(), bytes.end() - 8);
  auto r = decode_block(bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DecodeError::Kind::UnexpectedEnd);

  // reserve_limit caps a reservation at kMaxReserveBytes worth of elements, while small counts
  // pass unchanged.
  EXPECT_EQ(reserve_limit<Transaction>(~0ull), kMaxReserveBytes / sizeof(Transaction));
  EXPECT_EQ(reserve_limit<std::uint8_t>(3), 3u);
}

TEST(Decoding, SingleByteCorruptionNeverCrashes) {
  // Flip each byte of a stored block; every outcome is a block or an error, and a
  // block that is read encodes to bytes that read back to it and encode the same.
  const auto bytes = encode_block(sample_block());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "byte " << i);
    auto b = bytes;
    // XOR with 0xa5 changes four bits of the byte, so every byte is hit with a real change.
    b[i] ^= 0xa5;
    auto r = decode_block(b);
    if (!r) continue;
    const auto again = encode_block(*r);
    EXPECT_EQ(again.size(), encoded_size(*r));
    auto back = decode_block(again);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, *r);
    EXPECT_EQ(encode_block(*back), again);
  }
}

}  // namespace
