/*
 * Tests Address parsing from hex, derivation from a public key, and the text, byte and debug forms
 * of an address. from_hex accepts an optional lowercase 0x prefix, even repeated, and digits in
 * either case. It normalises the result to one prefix and lowercase digits. Refusals are
 * address_error values with exact messages. Address::from keeps arbitrary text unchecked; such an
 * address fails only when as_bytes is asked for.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "crypto/address.hpp"
#include "crypto/hex.hpp"

namespace {

using orvochain_crypto::Address;
using orvochain_crypto::CryptoError;

const std::string kLower = "0123456789abcdef0123456789abcdef01234567";
const std::string kUpper = "0123456789ABCDEF0123456789ABCDEF01234567";

TEST(AddressFromHex, NormalisesAcceptedForms) {
  struct Case {
    const char* name;
    std::string input;
  } const cases[] = {
      {"canonical", "0x" + kLower},
      {"upper-case digits", "0x" + kUpper},
      {"no prefix", kLower},
      {"prefix twice", "0x0x" + kLower},
      {"mixed case without prefix", "0123456789aBcDeF0123456789ABCDEF01234567"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = Address::from_hex(c.input);
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(a->text(), "0x" + kLower);
  }
}

// The length check runs before the hex check and counts bytes.
TEST(AddressFromHex, RejectsWithTheRightText) {
  const std::string kLength = "Address must be 40 hex characters";
  const std::string kHex = "Invalid hex string";
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  } const cases[] = {
      {"empty", "", kLength},
      {"prefix alone", "0x", kLength},
      {"39 digits", "0x" + kLower.substr(1), kLength},
      {"41 digits", "0x" + kLower + "0", kLength},
      {"upper-case prefix is not a prefix", "0X" + kLower, kLength},
      {"non-hex letter", "0x" + kLower.substr(1) + "g", kHex},
      {"multi-byte character in 40 bytes", "0x" + kLower.substr(2) + "\xc3\xa9", kHex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = Address::from_hex(c.input);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), CryptoError::address_error(c.want));
    EXPECT_EQ(a.error().message(), "Address error: " + c.want);
  }
}

TEST(AddressFromPublicKey, DerivesFromTheWholeKey) {
  // Secret key 1: its public key is the generator point.
  auto key = orvochain_crypto::from_hex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  ASSERT_TRUE(key);
  const Address a = Address::from_public_key(*key);
  // 42 characters is the "0x" prefix plus 40 lowercase hex digits.
  EXPECT_EQ(a.text().size(), 42u);
  EXPECT_TRUE(a.text().starts_with("0x"));
  EXPECT_EQ(Address::from_hex(a.text()), a);  // already canonical (lowercase)
  EXPECT_EQ(Address::from_public_key(*key), a);

  auto flipped = *key;
  flipped[0] = 0x03;  // only the prefix byte differs
  // The address depends on the full key, prefix byte included.
  EXPECT_NE(Address::from_public_key(flipped), a);
}

// as_bytes decodes the 40 digits into 20 bytes; the uppercase input was already normalised to
// lowercase text.
TEST(Address, BytesDisplayAndDebug) {
  auto a = Address::from_hex("0x" + kUpper);
  ASSERT_TRUE(a);
  auto bytes = a->as_bytes();
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 20u);
  EXPECT_EQ("0x" + orvochain_crypto::to_hex(*bytes), a->text());

  const Address odd = Address::from("not \"an\" address");
  EXPECT_EQ(odd.text(), "not \"an\" address");
  EXPECT_EQ(fmt::format("{}", odd), "not \"an\" address");
  // debug wraps the text in quotes and escapes inner quotes, while formatting prints the raw text.
  EXPECT_EQ(odd.debug(), R"(Address("not \"an\" address"))");
  EXPECT_EQ(odd.as_bytes().error(), CryptoError::address_error("Invalid hex string"));
}

}  // namespace
