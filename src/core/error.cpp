/*
 * Renders a ChainError as text in two forms. message gives a readable prefix plus the detail,
 * while debug gives the kind name with the detail quoted by debug_quote. In both, CryptoError
 * defers to the wrapped error and InsufficientBalance shows no detail.
 */
#include "core/error.hpp"

#include <fmt/format.h>

namespace orvochain_core {

namespace {
// Every enumerator has a case; "Unknown" covers only values cast from outside the enum.
std::string_view name_of(ChainError::Kind kind) {
  switch (kind) {
    case ChainError::Kind::InvalidBlock: return "InvalidBlock";
    case ChainError::Kind::InvalidTransaction: return "InvalidTransaction";
    case ChainError::Kind::InsufficientBalance: return "InsufficientBalance";
    case ChainError::Kind::DatabaseError: return "DatabaseError";
    case ChainError::Kind::SerializationError: return "SerializationError";
    case ChainError::Kind::CryptoError: return "CryptoError";
    case ChainError::Kind::StateError: return "StateError";
  }
  return "Unknown";
}
}  // namespace

std::string ChainError::message() const {
  switch (kind_) {
    case Kind::InvalidBlock: return "Invalid block: " + detail_;
    case Kind::InvalidTransaction: return "Invalid transaction: " + detail_;
    case Kind::InsufficientBalance: return "Insufficient balance";
    case Kind::DatabaseError: return "Database error: " + detail_;
    case Kind::SerializationError: return "Serialization error: " + detail_;
    // With no wrapped error this yields just "Crypto error: ".
    case Kind::CryptoError: return "Crypto error: " + (wrapped_ ? wrapped_->message() : std::string());
    case Kind::StateError: return "State error: " + detail_;
  }
  return "Unknown chain error";
}

std::string ChainError::debug() const {
  switch (kind_) {
    case Kind::InsufficientBalance: return std::string(name_of(kind_));
    case Kind::CryptoError: return fmt::format("CryptoError({})", wrapped_ ? wrapped_->debug() : std::string());
    // Covers the five kinds that carry a detail: a database_error("x") renders as DatabaseError
    // followed by the quoted x in parentheses.
    default: return fmt::format("{}({})", name_of(kind_), orvochain_crypto::debug_quote(detail_));
  }
}

}  // namespace orvochain_core
