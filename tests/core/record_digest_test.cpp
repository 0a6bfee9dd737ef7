// Transaction id, signing, merkle root and header hash.
#include <gtest/gtest.h>

#include "core/block.hpp"
#include "core/encoding.hpp"
#include "crypto/hex.hpp"
#include "record_samples.hpp"

namespace {

using namespace orvochain_core;
using orvochain_crypto::Address;
using orvochain_crypto::MultiHash;
using orvochain_crypto::to_hex;
using record_samples::signed_transfer;

// Only the id matters to the merkle root, so the other fields keep their defaults.
Transaction with_id(std::string id) {
  Transaction tx;
  tx.id = std::move(id);
  return tx;
}

// 64 hex characters decode to 32 bytes; the dereference relies on the character always being a hex
// digit.
std::vector<std::uint8_t> leaf(char c) { return *orvochain_crypto::from_hex(std::string(64, c)); }

// Concatenates a then b, the byte input for a parent node's SHA-256.
std::vector<std::uint8_t> join(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  std::vector<std::uint8_t> out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST(MerkleRoot, FollowsTheTreeRules) {
  // With no transactions the root is the zero hash, not an error.
  EXPECT_EQ(Block::calculate_merkle_root({}), std::string(kZeroHash));

  std::vector<Transaction> one{with_id(std::string(64, 'A'))};
  // A single leaf is the root itself, decoded and re-encoded, so upper-case hex comes back
  // lower-case.
  EXPECT_EQ(Block::calculate_merkle_root(one), std::string(64, 'a'));
  std::vector<Transaction> empty_id{with_id("")};
  // An empty id decodes to zero bytes and encodes back to an empty root instead of failing.
  EXPECT_EQ(Block::calculate_merkle_root(empty_id), "");

  std::vector<Transaction> three{with_id(std::string(64, 'a')), with_id(std::string(64, 'b')),
                                 with_id(std::string(64, 'c'))};
  // With an odd count the last leaf is paired with itself: the root is sha256(sha256(a||b) ||
  // sha256(c||c)).
  const auto ab = MultiHash::sha256(join(leaf('a'), leaf('b')));
  const auto cc = MultiHash::sha256(join(leaf('c'), leaf('c')));
  EXPECT_EQ(Block::calculate_merkle_root(three), to_hex(MultiHash::sha256(join(ab, cc))));

  // An id with a 0x prefix, an odd length or non-hex characters makes the whole root fail, even
  // when the other id is good.
  for (const char* bad : {"0x00", "abc", "zz"}) {
    SCOPED_TRACE(bad);
    std::vector<Transaction> txs{with_id(std::string(64, 'a')), with_id(bad)};
    EXPECT_FALSE(Block::calculate_merkle_root(txs));
  }
  std::vector<Transaction> odd{with_id(std::string(63, 'a'))};
  EXPECT_FALSE(Block::calculate_merkle_root(odd));
}

TEST(HeaderHash, CoversExactlyTheSevenInputFields) {
  BlockHeader h = record_samples::sample_block().header;
  // SHA-256 makes the base digest directly comparable with a plain SHA-256 over header_hash_input.
  h.hash_algorithm = HashAlgorithm::Sha256;
  const auto base = Block::calculate_header_hash(h);
  ASSERT_TRUE(base);
  EXPECT_EQ(*base, to_hex(MultiHash::sha256(header_hash_input(h))));
  // 32 bytes give 64 hex characters.
  EXPECT_EQ(base->size(), 64u);

  // hash, state_root and validator_signatures are outside the input, so changing them leaves the
  // digest alone.
  auto unchanged = h;
  unchanged.hash = "x";
  unchanged.state_root = "y";
  unchanged.validator_signatures.clear();
  EXPECT_EQ(Block::calculate_header_hash(unchanged), base);

  struct Change {
    const char* name;
    void (*apply)(BlockHeader&);
  } const changes[] = {
      {"height", [](BlockHeader& x) { x.height++; }},
      {"previous_hash", [](BlockHeader& x) { x.previous_hash[0] = 'b'; }},
      {"merkle_root", [](BlockHeader& x) { x.merkle_root += "0"; }},
      {"timestamp nanos", [](BlockHeader& x) {
         // Only one nanosecond changes, showing the input keeps sub-second precision.
         x.timestamp = *UtcTime::from_unix(x.timestamp.unix_seconds(), x.timestamp.nanos() + 1);
       }},
      {"difficulty", [](BlockHeader& x) { x.difficulty++; }},
      {"nonce", [](BlockHeader& x) { x.nonce++; }},
      {"miner", [](BlockHeader& x) { x.miner = "0x0"; }},
      {"hash_algorithm", [](BlockHeader& x) { x.hash_algorithm = HashAlgorithm::Argon2; }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    auto changed = h;
    c.apply(changed);
    auto hash = Block::calculate_header_hash(changed);
    ASSERT_TRUE(hash);
    EXPECT_NE(*hash, *base);
  }
}

// Expected digests computed independently (the argon2 command-line tool and
// Python's hashlib.scrypt) over the same input bytes and the salt text.
TEST(HeaderHash, Argon2VariantMatchesAnIndependentVector) {
  // Unset fields keep their defaults, so previous_hash and merkle_root enter the input empty.
  BlockHeader h;
  h.height = 1;
  h.timestamp = *UtcTime::from_civil(2026, 12, 13, 20, 19, 43);
  h.difficulty = 2;
  h.nonce = 3;
  h.miner = "m";
  h.hash_algorithm = HashAlgorithm::Argon2;
  auto a = Block::calculate_header_hash(h);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(*a, "c97be7a80e6e2df287b35c2dc81d5d848462281985012e17047a3bb11d305b89");
}

TEST(HeaderHash, ScryptVariantMatchesAnIndependentVector) {
  // The one routine use of the 1 GiB variant (N=2^20, r=8, p=1).
  BlockHeader h = record_samples::sample_block().header;
  h.hash_algorithm = HashAlgorithm::Scrypt;
  auto s = Block::calculate_header_hash(h);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(*s, "628c49ee39d4ea2f0f8689a30460f2ada17c30dce12f27418e3ad530c861a730");
}

TEST(Transaction, NewTransferAndItsId) {
  const Address from = record_samples::test_address();
  const Address to = *Address::from_hex("0x00112233445566778899aabbccddeeff00112233");
  // Captured before the call, so the transfer's timestamp must be at or after it.
  const UtcTime before = UtcTime::now();
  const Transaction tx = Transaction::new_transfer(from, to, 5, 3);
  EXPECT_GE(tx.timestamp, before);
  EXPECT_EQ(tx.from, from.text());
  EXPECT_EQ(tx.to, to.text());
  EXPECT_EQ(tx.amount, 5u);
  EXPECT_EQ(tx.nonce, 3u);
  EXPECT_EQ(tx.fee, 0u);
  EXPECT_EQ(tx.gas_limit, 21000u);
  EXPECT_EQ(tx.gas_price, 0u);
  EXPECT_TRUE(tx.data.empty());
  EXPECT_EQ(tx.status, TransactionStatus::Pending);
  EXPECT_EQ(tx.tx_type, TransactionType::Transfer);
  EXPECT_FALSE(tx.signature);
  EXPECT_FALSE(tx.confirmed_at_height);
  // new_transfer fills id at creation: the hex SHA-256 of transaction_id_input.
  EXPECT_EQ(tx.id, tx.calculate_hash());
  EXPECT_EQ(tx.id, to_hex(MultiHash::sha256(transaction_id_input(tx))));

  // Fields outside the id input leave it alone; the stored id is never recomputed.
  auto other = tx;
  // tx_type, the gas fields, status and confirmed_at_height are outside the id input; fee, changed
  // below, is inside it.
  other.tx_type = TransactionType::Stake;
  other.gas_limit = 1;
  other.gas_price = 1;
  other.status = TransactionStatus::Failed;
  other.confirmed_at_height = 4;
  EXPECT_EQ(other.calculate_hash(), tx.id);
  other.fee = 1;
  EXPECT_NE(other.calculate_hash(), tx.id);
  // hash() returns the stored id, so it still matches the old value after the fee change.
  EXPECT_EQ(other.hash(), tx.id);
}

TEST(Transaction, SigningIsDeterministicAndRecoversTheSender) {
  Transaction tx = signed_transfer();
  const std::string id = tx.id;
  ASSERT_TRUE(tx.signature);
  EXPECT_EQ(tx.signature->r.size(), 32u);
  EXPECT_EQ(tx.signature->s.size(), 32u);
  // For this key and this transaction the recovery byte v is 0.
  EXPECT_EQ(tx.signature->v, 0);
  EXPECT_EQ(tx.id, id);
  EXPECT_EQ(tx.calculate_hash(), id);
  // The digest signed is the SHA-256 of the id text, and signing leaves the id unchanged.
  EXPECT_EQ(tx.signing_digest(), MultiHash::sha256(id));

  const auto first = *tx.signature;
  ASSERT_TRUE(tx.sign(record_samples::test_key()));
  // Signing again with the same key gives the same r, s and v, so signing is deterministic.
  EXPECT_EQ(*tx.signature, first);

  EXPECT_TRUE(verify_transaction_signature(tx));

  struct Case {
    const char* name;
    void (*apply)(Transaction&);
    const char* detail;
  } const cases[] = {
      {"unsigned", [](Transaction& t) { t.signature.reset(); }, "No signature"},
      {"amount changed", [](Transaction& t) { t.amount += 1; }, "Invalid signature"},
      {"other sender", [](Transaction& t) { t.from = "0x00112233445566778899aabbccddeeff00112233"; },
       "Invalid signature"},
      {"sender not an address", [](Transaction& t) { t.from = "nobody"; }, "Invalid signature"},
      {"short s", [](Transaction& t) { t.signature->s.pop_back(); }, "Invalid signature"},
      {"zero r", [](Transaction& t) { t.signature->r.assign(32, 0); }, "Invalid signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on its own copy so tx stays valid for the next one.
    auto bad = tx;
    c.apply(bad);
    auto r = verify_transaction_signature(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ChainError::invalid_transaction(c.detail));
  }
}

TEST(Records, CopiesAreDeepAndEnumNamesMatch) {
  const Block source = record_samples::sample_block();
  Block copy = source;
  EXPECT_EQ(copy, source);
  copy.transactions[0].signature->r[0] ^= 1;
  copy.transactions[1].data.push_back(1);
  copy.header.validator_signatures[0].validator_address += "x";
  EXPECT_NE(copy, source);
  // A fresh sample_block equals the source because its times are fixed and its signing is
  // deterministic.
  EXPECT_EQ(source, record_samples::sample_block());

  EXPECT_EQ(to_string(TransactionStatus::Replaced), "Replaced");
  // Every enum value from zero up to the count round-trips through its name.
  for (std::uint32_t i = 0; i < kTransactionTypeCount; ++i) {
    const auto t = static_cast<TransactionType>(i);
    EXPECT_EQ(transaction_type_from_name(to_string(t)), t);
  }
  for (std::uint32_t i = 0; i < kTransactionStatusCount; ++i) {
    const auto s = static_cast<TransactionStatus>(i);
    EXPECT_EQ(transaction_status_from_name(to_string(s)), s);
  }
  // Name lookup is case-sensitive: "transfer" is refused.
  EXPECT_FALSE(transaction_type_from_name("transfer"));
}

}  // namespace
