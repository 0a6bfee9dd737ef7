/*
 * Builds addresses from public keys and from hex text, and decodes them back to bytes. from_hex
 * normalises: it removes every leading "0x", requires 40 hex digits and lowercases them, so
 * differently written forms of one address compare equal afterwards.
 */
#include "crypto/address.hpp"

#include <algorithm>

#include "crypto/hash.hpp"
#include "crypto/hex.hpp"

namespace orvochain_crypto {

namespace {
std::string_view strip_prefixes(std::string_view text) {
  while (text.starts_with("0x")) text.remove_prefix(2);
  return text;
}
}  // namespace

Address Address::from_public_key(std::span<const std::uint8_t> public_key) {
  const Digest32 digest = MultiHash::keccak256(public_key);
  // Keeps bytes 12 to 31 of the 32-byte digest, which are the last 20.
  return Address("0x" + to_hex(std::span(digest).subspan(12)));
}

std::expected<Address, CryptoError> Address::from_hex(std::string_view text) {
  const std::string_view rest = strip_prefixes(text);
  if (rest.size() != 40) return std::unexpected(CryptoError::address_error("Address must be 40 hex characters"));
  // Decoding only checks the digits; the stored form is the lowercased text itself.
  if (!orvochain_crypto::from_hex(rest)) return std::unexpected(CryptoError::address_error("Invalid hex string"));
  std::string out = "0x";
  out.reserve(42);
  std::transform(rest.begin(), rest.end(), std::back_inserter(out), [](char c) {
    return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return Address(std::move(out));
}

std::expected<std::vector<std::uint8_t>, CryptoError> Address::as_bytes() const {
  auto bytes = orvochain_crypto::from_hex(strip_prefixes(text_));
  if (!bytes) return std::unexpected(CryptoError::address_error("Invalid hex string"));
  return std::move(*bytes);
}

std::string Address::debug() const { return "Address(" + debug_quote(text_) + ")"; }

}  // namespace orvochain_crypto
