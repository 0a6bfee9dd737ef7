// Account addresses: "0x" and 40 lowercase hex digits in canonical form, or any
// text when built unchecked with Address::from.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "crypto/error.hpp"

namespace orvochain_crypto {

class Address {
 public:
  Address() = default;

  // Last 20 bytes of Keccak-256 over all the given bytes (callers pass the
  // 33-byte compressed public key). Cannot fail.
  [[nodiscard]] static Address from_public_key(std::span<const std::uint8_t> public_key);
  // Strips every leading "0x", requires 40 hex digits, lowercases them.
  // AddressError "Address must be 40 hex characters" / "Invalid hex string".
  [[nodiscard]] static std::expected<Address, CryptoError> from_hex(std::string_view text);
  // Wraps the text unchanged and unchecked.
  [[nodiscard]] static Address from(std::string text) { return Address(std::move(text)); }

  // The hex-decoded text after its leading "0x" prefixes (20 bytes for a
  // canonical address); AddressError "Invalid hex string" otherwise.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, CryptoError> as_bytes() const;

  // The display form: the text unchanged.
  [[nodiscard]] const std::string& text() const { return text_; }
  // Address("0x..."), the text quoted with the usual escapes.
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const Address&, const Address&) = default;
  friend auto operator<=>(const Address&, const Address&) = default;

 private:
  explicit Address(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace orvochain_crypto

template <>
struct std::hash<orvochain_crypto::Address> {
  std::size_t operator()(const orvochain_crypto::Address& a) const noexcept {
    return std::hash<std::string>{}(a.text());
  }
};

template <>
struct fmt::formatter<orvochain_crypto::Address> : fmt::formatter<std::string_view> {
  auto format(const orvochain_crypto::Address& a, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(a.text(), ctx);
  }
};
