/*
 * Checks MultiHash's SHA-256 and Keccak-256 digests against standard vectors, and checks that the
 * byte-span and text overloads agree. It also tests hex encoding and decoding, and lookup of hash
 * algorithms by name. The 136-byte case fixes no digest and checks only that the overloads agree.
 */
#include <gtest/gtest.h>

#include "crypto/hash.hpp"
#include "crypto/hex.hpp"

namespace {

using orvochain_crypto::from_hex;
using orvochain_crypto::MultiHash;
using orvochain_crypto::to_hex;

TEST(MultiHash, StandardVectors) {
  struct Case {
    const char* name;
    std::string input;
    const char* sha256;
    const char* keccak256;
  } const cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
      // 136 bytes: exactly one Keccak rate block, so padding fills a whole extra block.
      {"one rate block", std::string(136, 'a'), nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sha256) EXPECT_EQ(to_hex(MultiHash::sha256(c.input)), c.sha256);
    if (c.keccak256) EXPECT_EQ(to_hex(MultiHash::keccak256(c.input)), c.keccak256);
    // The byte-span and text overloads agree.
    const std::vector<std::uint8_t> bytes(c.input.begin(), c.input.end());
    EXPECT_EQ(MultiHash::keccak256(bytes), MultiHash::keccak256(c.input));
    EXPECT_EQ(MultiHash::sha256(bytes), MultiHash::sha256(c.input));
  }
  // Not SHA3-256 (FIPS 202 padding), whose digest of "" is a7ffc6f8...
  EXPECT_NE(to_hex(MultiHash::keccak256("")).substr(0, 8), "a7ffc6f8");
}

// Hex encoding produces lowercase digits, while decoding accepts either case; an empty string
// decodes to an empty vector.
TEST(Hex, RoundTripAndRejects) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xab, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fabff");
  EXPECT_EQ(from_hex("000FABff"), bytes);
  EXPECT_EQ(from_hex(""), std::vector<std::uint8_t>{});
  // Refused inputs: odd lengths, a non-hex digit, a 0x prefix, a leading blank and non-ASCII
  // bytes.
  for (const char* bad : {"0", "abc", "0g", "0x00", " 00", "00\xc3\xa9"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(from_hex(bad));
  }
}

// Each algorithm's name must map back to the same value.
TEST(HashAlgorithm, NamesRoundTrip) {
  using orvochain_crypto::HashAlgorithm;
  EXPECT_EQ(orvochain_crypto::to_string(HashAlgorithm::Argon2), "Argon2");
  for (auto a : {HashAlgorithm::Sha256, HashAlgorithm::Scrypt, HashAlgorithm::Argon2}) {
    EXPECT_EQ(orvochain_crypto::hash_algorithm_from_name(orvochain_crypto::to_string(a)), a);
  }
  // Lookup is by exact name: the unknown "Sha512" and the lowercase "sha256" are both refused.
  EXPECT_FALSE(orvochain_crypto::hash_algorithm_from_name("Sha512"));
  EXPECT_FALSE(orvochain_crypto::hash_algorithm_from_name("sha256"));
}

}  // namespace
