// The error kind of records, state and the chain store.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "crypto/error.hpp"

namespace orvochain_core {

// A value holds a kind plus either a detail text or a wrapped CryptoError. The factories set only
// the detail; the converting constructor sets only the wrapped error.
class ChainError final : public orvochain_crypto::ErrorCause {
 public:
  enum class Kind {
    InvalidBlock,
    InvalidTransaction,
    InsufficientBalance,
    DatabaseError,
    SerializationError,
    CryptoError,
    StateError
  };

  static ChainError invalid_block(std::string detail) { return ChainError(Kind::InvalidBlock, std::move(detail)); }
  static ChainError invalid_transaction(std::string detail) {
    return ChainError(Kind::InvalidTransaction, std::move(detail));
  }
  // Carries an empty detail, which message and debug never print.
  static ChainError insufficient_balance() { return ChainError(Kind::InsufficientBalance, {}); }
  static ChainError database_error(std::string detail) { return ChainError(Kind::DatabaseError, std::move(detail)); }
  static ChainError serialization_error(std::string detail) {
    return ChainError(Kind::SerializationError, std::move(detail));
  }
  static ChainError state_error(std::string detail) { return ChainError(Kind::StateError, std::move(detail)); }

  // Wrapping conversion (variant CryptoError); implicit so that a lower error
  // passes upward unchanged: `return std::unexpected(crypto_error);`.
  ChainError(orvochain_crypto::CryptoError wrapped)  // NOLINT(google-explicit-constructor)
      : kind_(Kind::CryptoError), wrapped_(std::move(wrapped)) {}

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::string& detail() const { return detail_; }
  // The wrapped error of the CryptoError variant; null for every other variant.
  [[nodiscard]] const orvochain_crypto::CryptoError* crypto_error() const { return wrapped_ ? &*wrapped_ : nullptr; }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;
  // Exposes the wrapped crypto error as the cause for CryptoError and null for every other kind.
  [[nodiscard]] const orvochain_crypto::ErrorCause* source() const override { return crypto_error(); }

  // Compares the wrapped errors through their own equality too, so two CryptoError values are
  // equal only when their causes are.
  friend bool operator==(const ChainError& a, const ChainError& b) {
    return a.kind_ == b.kind_ && a.detail_ == b.detail_ && a.wrapped_ == b.wrapped_;
  }

 private:
  // Private, so values come only from the factories and the converting constructor, and detail and
  // wrapped are never both set.
  ChainError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
  std::optional<orvochain_crypto::CryptoError> wrapped_;
};

// The result type shared by record, state and store operations, with ChainError as the failure
// side.
template <class T>
using ChainResult = std::expected<T, ChainError>;

}  // namespace orvochain_core
