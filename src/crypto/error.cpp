/*
 * Produces the display and debug texts of CryptoError. message gives the plain text and appends
 * the detail for the three kinds that carry one. debug gives the kind name alone, or for those
 * same kinds the name with the detail quoted, as in AddressError("Invalid hex string").
 */
#include "crypto/error.hpp"

#include <fmt/format.h>

#include "text/line_escape.hpp"

namespace orvochain_crypto {

std::string debug_quote(std::string_view text) { return orvo_text::quoted(text); }

namespace {
std::string_view name_of(CryptoError::Kind kind) {
  switch (kind) {
    case CryptoError::Kind::InvalidSignature: return "InvalidSignature";
    case CryptoError::Kind::InvalidPublicKey: return "InvalidPublicKey";
    case CryptoError::Kind::InvalidPrivateKey: return "InvalidPrivateKey";
    case CryptoError::Kind::HashError: return "HashError";
    case CryptoError::Kind::SerializationError: return "SerializationError";
    case CryptoError::Kind::AddressError: return "AddressError";
  }
  // Reached only for a value outside the enumerators.
  return "Unknown";
}
}  // namespace

std::string CryptoError::message() const {
  switch (kind_) {
    case Kind::InvalidSignature: return "Invalid signature";
    case Kind::InvalidPublicKey: return "Invalid public key";
    case Kind::InvalidPrivateKey: return "Invalid private key";
    case Kind::HashError: return "Hash error: " + detail_;
    case Kind::SerializationError: return "Serialization error: " + detail_;
    case Kind::AddressError: return "Address error: " + detail_;
  }
  return "Unknown crypto error";
}

// The detail goes through debug_quote, the same quoting Address::debug uses.
std::string CryptoError::debug() const {
  switch (kind_) {
    case Kind::HashError:
    case Kind::SerializationError:
    case Kind::AddressError:
      return fmt::format("{}({})", name_of(kind_), debug_quote(detail_));
    default:
      return std::string(name_of(kind_));
  }
}

}  // namespace orvochain_crypto
