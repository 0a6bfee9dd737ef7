/*
 * Tests the orvochain_crypto secp256k1 API: from_private_key refusing secrets outside the valid
 * range, generated pairs rebuilding from their secret, deterministic low-s signing checked against
 * a published vector, and signature_matches_address and recover_public_key on good and malformed
 * input. The last test runs one table through signature_matches_address twice, before and after a
 * valid match for the signer. That way the recovery path and the path using the remembered key
 * must give the same answers.
 */
#include <gtest/gtest.h>

#include "crypto/hash.hpp"
#include "crypto/hex.hpp"
#include "crypto/signature.hpp"

namespace {

using orvochain_crypto::Address;
using orvochain_crypto::CryptoError;
using orvochain_crypto::from_hex;
using orvochain_crypto::KeyPair;
using orvochain_crypto::MultiHash;
using orvochain_crypto::to_hex;

// Secret 1 as a 32-byte big-endian value: every byte is zero except the last.
std::vector<std::uint8_t> secret_one() {
  std::vector<std::uint8_t> s(32, 0);
  s[31] = 1;
  return s;
}

// Each case must fail with invalid_private_key and its message. The cases are lengths other than
// 32 (empty included), zero, and the group order itself, which is just past the largest valid
// secret.
TEST(KeyPair, FromPrivateKeyValidatesTheSecret) {
  const auto order = *from_hex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  struct Case {
    const char* name;
    std::vector<std::uint8_t> secret;
  } const cases[] = {
      {"31 bytes", std::vector<std::uint8_t>(31, 1)},
      {"33 bytes", std::vector<std::uint8_t>(33, 1)},
      {"zero", std::vector<std::uint8_t>(32, 0)},
      {"group order", order},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto kp = KeyPair::from_private_key(c.secret);
    ASSERT_FALSE(kp);
    EXPECT_EQ(kp.error(), CryptoError::invalid_private_key());
    EXPECT_EQ(kp.error().message(), "Invalid private key");
  }

  // Secret 1, the smallest valid key, gives a 33-byte compressed public key (prefix 02), and
  // secret_key holds the input bytes unchanged.
  auto one = KeyPair::from_private_key(secret_one());
  ASSERT_TRUE(one);
  EXPECT_EQ(to_hex(one->public_key), "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  EXPECT_EQ(std::vector<std::uint8_t>(one->secret_key.begin(), one->secret_key.end()), secret_one());
}

TEST(KeyPair, GenerateGivesAUsableSecret) {
  const KeyPair a = *KeyPair::generate();
  const KeyPair b = *KeyPair::generate();
  EXPECT_NE(a.secret_key, b.secret_key);
  // Rebuilding a pair from a generated secret must give the same public key, whose first byte, 02
  // or 03, marks the compressed form.
  auto again = KeyPair::from_private_key(a.secret_key);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->public_key, a.public_key);
  EXPECT_TRUE(a.public_key[0] == 0x02 || a.public_key[0] == 0x03);
}

TEST(SignDigest, KnownDeterministicVector) {
  // RFC 6979 with SHA-256 of "Satoshi Nakamoto" and secret 1 (a widely published
  // secp256k1 vector); the library returns the low-s form.
  auto kp = KeyPair::from_private_key(secret_one());
  ASSERT_TRUE(kp);
  auto sig = orvochain_crypto::sign_digest(*kp, MultiHash::sha256("Satoshi Nakamoto"));
  ASSERT_TRUE(sig);
  EXPECT_EQ(to_hex(sig->r), "934b1ea10a4b3c1757e2b0c017d0b6143ce3c9a7e6a4a49860d7a6ab210ee3d8");
  EXPECT_EQ(to_hex(sig->s), "2442ce9d2b916064108014783e923ec36b49743e2ffa1c4496f01a512aafd9e5");
  // v is the recovery id, which is 0 for this vector.
  EXPECT_EQ(sig->v, 0);
}

TEST(SignDigest, RecoversToTheSignerOnly) {
  const KeyPair kp = *KeyPair::generate();
  const Address signer = Address::from_public_key(kp.public_key);
  const auto digest = MultiHash::sha256("a message");
  auto sig = orvochain_crypto::sign_digest(kp, digest);
  ASSERT_TRUE(sig);
  EXPECT_EQ(orvochain_crypto::sign_digest(kp, digest), sig);  // deterministic

  EXPECT_TRUE(orvochain_crypto::signature_matches_address(*sig, digest, signer));
  // One of the two recovery ids yields the signer's key itself.
  std::vector<std::uint8_t> compact(sig->r);
  // compact is r then s, 64 bytes in all. recover_public_key takes the recovery id separately, so
  // both ids are tried.
  compact.insert(compact.end(), sig->s.begin(), sig->s.end());
  auto k0 = orvochain_crypto::recover_public_key(digest, compact, 0);
  auto k1 = orvochain_crypto::recover_public_key(digest, compact, 1);
  EXPECT_TRUE((k0 && *k0 == kp.public_key) || (k1 && *k1 == kp.public_key));

  EXPECT_FALSE(orvochain_crypto::signature_matches_address(*sig, MultiHash::sha256("another"), signer));
  EXPECT_FALSE(orvochain_crypto::signature_matches_address(
      *sig, digest, Address::from_public_key(KeyPair::generate()->public_key)));

  // A 31-byte r and an all-zero r are malformed, and each must make the match false.
  auto short_r = *sig;
  short_r.r.pop_back();
  EXPECT_FALSE(orvochain_crypto::signature_matches_address(short_r, digest, signer));
  auto zero = *sig;
  std::fill(zero.r.begin(), zero.r.end(), 0);
  EXPECT_FALSE(orvochain_crypto::signature_matches_address(zero, digest, signer));

  // Recovery id 4 is out of range, and 63 bytes is one short of r plus s; both give
  // invalid_signature.
  EXPECT_EQ(orvochain_crypto::recover_public_key(digest, compact, 4).error(), CryptoError::invalid_signature());
  EXPECT_EQ(orvochain_crypto::recover_public_key(digest, std::span(compact).first(63), 0).error(),
            CryptoError::invalid_signature());
}

// The same signature with s replaced by n - s: as valid as the original for
// recovery (the other recovery id yields the same key), though not in the
// lower-s form the signer produces.
orvochain_crypto::Signature with_high_s(orvochain_crypto::Signature sig) {
  // Computes n minus s, big-endian, from the last byte up with a borrow. If s ends in 0x42 against
  // n's 0x41, d is -1, so the byte becomes 255 and 1 is borrowed. The signer's s is below n, so no
  // borrow is left after byte 0.
  const auto n = *from_hex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  int borrow = 0;
  for (int i = 31; i >= 0; --i) {
    int d = n[i] - sig.s[i] - borrow;
    borrow = d < 0;
    sig.s[i] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
  }
  return sig;
}

// An address whose key was remembered from an earlier match is checked by one
// verification against that key; every signature must get the same answer as
// through recovery, the high-s form included.
TEST(SignDigest, AKnownSignerGetsTheSameAnswersAsRecovery) {
  const KeyPair kp = *KeyPair::generate();
  const Address signer = Address::from_public_key(kp.public_key);
  const Address other = Address::from_public_key(KeyPair::generate()->public_key);
  const auto digest = MultiHash::sha256("first");
  const auto digest2 = MultiHash::sha256("second");
  const auto sig = *orvochain_crypto::sign_digest(kp, digest);
  const auto sig2 = *orvochain_crypto::sign_digest(kp, digest2);
  auto flipped = sig2;
  // Flipping the low bit of byte 5 of s keeps the signature well formed but makes it fail.
  flipped.s[5] ^= 1;

  struct Case {
    const char* name;
    orvochain_crypto::Signature sig;
    orvochain_crypto::Digest32 digest;
    Address expected;
    bool valid;
  };
  // The key is unknown until the first valid case matches it.
  const Case cases[] = {
      {"other digest", sig2, digest, signer, false},
      {"other address", sig2, digest2, other, false},
      {"flipped bit", flipped, digest2, signer, false},
      {"high s", with_high_s(sig2), digest2, signer, true},
      {"valid", sig2, digest2, signer, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orvochain_crypto::signature_matches_address(c.sig, c.digest, c.expected), c.valid);
  }
  // This valid match stores the signer's key, so the second pass goes through the remembered-key
  // path.
  ASSERT_TRUE(orvochain_crypto::signature_matches_address(sig, digest, signer));  // now known
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("known: ") + c.name);
    EXPECT_EQ(orvochain_crypto::signature_matches_address(c.sig, c.digest, c.expected), c.valid);
  }
}

}  // namespace
